// UTF-8 text to a Windows console. The C run-time writes bytes to a console
// in a code page of its own choosing (and Wine's converts them from the
// locale's); the one call that shows any text as it is, is WriteConsoleW.
// So the streams that are a console are turned into the writing end of one
// pipe (one, so that output and errors keep their order), and a thread of
// ours reads the pipe and writes what it reads that way.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32/Wide.h"

namespace rtl::os::win32 {

namespace {

struct TRoute {
  HANDLE Console = nullptr;
  int ReadEnd = -1;
  std::vector<int> Fds;  // the streams' descriptors, now the pipe's writing end
  std::thread Reader;
};

TRoute* gRoute = nullptr;

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// How many bytes at the end of data begin a character not yet complete.
size_t IncompleteTail(const std::string& data) {
  for (size_t back = 1; back <= 3 && back <= data.size(); ++back) {
    const auto c = static_cast<unsigned char>(data[data.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

void Show(HANDLE console, const std::string& utf8) {
  const std::wstring text = Widen(utf8);
  DWORD done = 0;
  ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

void Pump(TRoute* route) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const int n = _read(route->ReadEnd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    const size_t keep = IncompleteTail(pending);
    Show(route->Console, pending.substr(0, pending.size() - keep));
    pending.erase(0, pending.size() - keep);
  }
  if (!pending.empty()) Show(route->Console, pending);
  _close(route->ReadEnd);
}

// At exit: the streams are unbuffered, so all that was written is in the
// pipe; closing its writing ends lets the reader show the rest and end.
void CloseRoute() {
  for (int fd : gRoute->Fds) _close(fd);
  if (gRoute->Reader.joinable()) gRoute->Reader.join();
  ::CloseHandle(gRoute->Console);
  delete gRoute;
  gRoute = nullptr;
}

void Attach(int writeEnd, FILE* stream) {
  std::fflush(stream);
  if (_dup2(writeEnd, _fileno(stream)) != 0) return;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  gRoute->Fds.push_back(_fileno(stream));
}

}  // namespace

bool IsRoutedConsole(int fd) {
  if (gRoute == nullptr) return false;
  for (int routed : gRoute->Fds)
    if (routed == fd) return true;
  return false;
}

void UseUtf8Console() {
  const bool output = IsConsole(STD_OUTPUT_HANDLE);
  const bool errors = IsConsole(STD_ERROR_HANDLE);
  if (gRoute != nullptr || (!output && !errors)) return;
  // A handle of our own: the descriptors' go when the pipe takes their place.
  HANDLE console = nullptr;
  HANDLE process = ::GetCurrentProcess();
  if (!::DuplicateHandle(process, ::GetStdHandle(output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                         process, &console, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return;
  int ends[2];
  // Text mode on the writing end: line ends become CR LF as on a console.
  if (_pipe(ends, 4096, _O_TEXT | _O_NOINHERIT) != 0) {
    ::CloseHandle(console);
    return;
  }
  _setmode(ends[0], _O_BINARY);
  gRoute = new TRoute{console, ends[0], {}, {}};
  if (output) Attach(ends[1], stdout);
  if (errors) Attach(ends[1], stderr);
  _close(ends[1]);
  gRoute->Reader = std::thread(Pump, gRoute);
  std::atexit(CloseRoute);
}

}  // namespace rtl::os::win32
