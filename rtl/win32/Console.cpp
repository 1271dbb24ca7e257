// Windows console queries and settings.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "rtl/Os.h"
#include "win32/Wide.h"

namespace rtl::os {

// A console that our UTF-8 text reaches through a pipe is a terminal still.
bool StdErrIsTerminal() { return _isatty(2) != 0 || win32::IsRoutedConsole(2); }

void SetStdoutBinary() {
  // Text still buffered must go out under the old mode, because the switch affects whatever is
  // written after it.
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

// The copy has the same access, is not inherited by child processes and belongs to the caller;
// closing it leaves standard input open.
FileHandle DuplicateStdin() {
  HANDLE process = GetCurrentProcess(), copy = nullptr;
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return InvalidHandle;
  return reinterpret_cast<FileHandle>(copy);
}

// Pipes and consoles report other types, and so does a handle whose type can't be read: all give
// false.
bool IsSeekableFile(FileHandle h) {
  return GetFileType(reinterpret_cast<HANDLE>(h)) == FILE_TYPE_DISK;
}

namespace {

struct TCloseHandle {
  HANDLE Handle;
  ~TCloseHandle() { CloseHandle(Handle); }
};

struct TRestoreMode {
  HANDLE Input;
  DWORD Saved;
  ~TRestoreMode() { SetConsoleMode(Input, Saved); }
};

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

void WriteConsoleText(HANDLE output, const std::string& text) {
  const std::wstring wide = win32::Widen(text);
  DWORD written = 0;
  WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

bool ReadHiddenLine(const std::string& prompt, std::string& line) {
  line.clear();
  // Opened by name, the console is reached even when the standard streams are redirected.
  const HANDLE input = OpenConsole(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) return false;
  TCloseHandle closingInput{input};
  const HANDLE output = OpenConsole(L"CONOUT$");
  if (output == INVALID_HANDLE_VALUE) return false;
  TCloseHandle closingOutput{output};
  DWORD saved = 0;
  if (!GetConsoleMode(input, &saved)) return false;
  std::wstring typed;
  {
    if (!SetConsoleMode(input, (saved & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT)) return false;
    // Declared after closingInput, so the old mode returns on every exit while the handle is still
    // open.
    TRestoreMode restore{input, saved};
    WriteConsoleText(output, prompt);
    for (wchar_t c;;) {
      DWORD got = 0;
      if (!ReadConsoleW(input, &c, 1, &got, nullptr)) return false;
      // Line input ends in CR LF: "ab" arrives as a, b, CR, LF and leaves "ab". Reading nothing
      // also ends the line, and still counts as success.
      if (got == 0 || c == L'\n') break;
      if (c != L'\r') typed += c;
    }
  }
  WriteConsoleText(output, "\r\n");  // the Enter that was not echoed
  line = win32::Narrow(typed);
  // Through volatile, the compiler can't drop these writes to a buffer about to be freed.
  volatile wchar_t* wipe = typed.data();
  for (size_t i = 0; i < typed.size(); ++i) wipe[i] = 0;
  return true;
}

}  // namespace rtl::os
