// Windows console queries and settings.
#include <fcntl.h>
#include <io.h>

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

}  // namespace rtl::os
