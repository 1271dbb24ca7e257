#include "rtl/StdStreams.h"

namespace rtl::os {

void SetStdoutBinary() {}  // POSIX streams never translate

}  // namespace rtl::os
