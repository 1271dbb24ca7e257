// Windows console queries and settings.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "rtl/Os.h"
#include "win32/Wide.h"

namespace rtl::os {

// A console that our UTF-8 text reaches through a pipe is a terminal still.
bool StdErrIsTerminal() { return _isatty(2) != 0 || win32::IsRoutedConsole(2); }

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

FileHandle DuplicateStdin() {
  HANDLE process = GetCurrentProcess(), copy = nullptr;
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return InvalidHandle;
  return reinterpret_cast<FileHandle>(copy);
}

bool IsSeekableFile(FileHandle h) {
  return GetFileType(reinterpret_cast<HANDLE>(h)) == FILE_TYPE_DISK;
}

}  // namespace rtl::os
