// Windows console queries and settings.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return _isatty(2) != 0; }

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace rtl::os
