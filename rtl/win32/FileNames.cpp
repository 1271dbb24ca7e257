// Windows file names: case does not count.
#include "rtl/Os.h"

namespace rtl::os {

bool FileNamesIgnoreCase() { return true; }

}  // namespace rtl::os
