// Windows console queries.
#include <io.h>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return _isatty(2) != 0; }

}  // namespace rtl::os
