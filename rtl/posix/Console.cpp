// POSIX console queries and settings.
#include <fcntl.h>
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
