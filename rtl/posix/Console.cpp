// POSIX console queries.
#include <unistd.h>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace rtl::os
