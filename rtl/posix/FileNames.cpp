// POSIX file names: case counts.
#include "rtl/Os.h"

namespace rtl::os {

bool FileNamesIgnoreCase() { return false; }

}  // namespace rtl::os
