// POSIX console queries and settings.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetStdoutBinary() {}  // POSIX streams never translate

FileHandle DuplicateStdin() {
  const int fd = ::dup(STDIN_FILENO);
  return fd < 0 ? InvalidHandle : FileHandle{fd};
}

bool IsSeekableFile(FileHandle h) {
  struct stat st;
  return ::fstat(static_cast<int>(h), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

namespace {

// The terminal's settings, as they were, back on every path.
struct TRestoreTerminal {
  int Fd;
  const termios& Saved;
  ~TRestoreTerminal() { ::tcsetattr(Fd, TCSAFLUSH, &Saved); }
};

// A signal during the prompt must not leave the terminal without echo: the
// handler puts the settings back, then hands the signal to whoever had it.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP};
volatile sig_atomic_t gPromptFd = -1;
termios gPromptSaved;
struct sigaction gOldActions[3];

void RestoreThenResend(int signal) {
  if (gPromptFd >= 0) ::tcsetattr(gPromptFd, TCSAFLUSH, &gPromptSaved);
  for (size_t i = 0; i < 3; ++i) {
    if (kPromptSignals[i] == signal) ::sigaction(signal, &gOldActions[i], nullptr);
  }
  ::raise(signal);  // delivered to the old disposition when this returns
}

struct TRestoreOnSignal {
  TRestoreOnSignal(int fd, const termios& saved) {
    gPromptSaved = saved;
    gPromptFd = fd;
    struct sigaction action {};
    action.sa_handler = RestoreThenResend;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < 3; ++i) ::sigaction(kPromptSignals[i], &action, &gOldActions[i]);
  }
  ~TRestoreOnSignal() {
    for (size_t i = 0; i < 3; ++i) ::sigaction(kPromptSignals[i], &gOldActions[i], nullptr);
    gPromptFd = -1;
  }
};

struct TCloseFd {
  int Fd;
  ~TCloseFd() { ::close(Fd); }
};

void WriteAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool ReadHiddenLine(const std::string& prompt, std::string& line) {
  line.clear();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  TCloseFd closing{fd};
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return false;
  termios hidden = saved;
  hidden.c_lflag &= static_cast<tcflag_t>(~ECHO);
  hidden.c_lflag |= ICANON;
  {
    // Echo off before the prompt shows: what is typed after it is hidden.
    TRestoreOnSignal onSignal{fd, saved};
    if (::tcsetattr(fd, TCSAFLUSH, &hidden) != 0) return false;
    TRestoreTerminal restore{fd, saved};
    WriteAll(fd, prompt);
    for (char c;;) {
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0) return false;
      if (n == 0 || c == '\n') break;
      line += c;
    }
  }
  WriteAll(fd, "\n");  // the Enter that was not echoed
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace rtl::os
