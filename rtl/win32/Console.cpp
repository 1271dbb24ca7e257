// Windows console queries.
#include <io.h>

#include "rtl/Os.h"
#include "rtl/win32/Wide.h"

namespace rtl::os {

// A console that our UTF-8 text reaches through a pipe is a terminal still.
bool StdErrIsTerminal() { return _isatty(2) != 0 || win32::IsRoutedConsole(2); }

}  // namespace rtl::os
