// POSIX console queries and settings.
#include <unistd.h>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetStdoutBinary() {}  // POSIX streams never translate

}  // namespace rtl::os
