// The error record behind rtl::os::LastError, for the sources of the OS
// services that live outside posix/Os.cpp and win32/Os.cpp.
#pragma once

#include <cstdint>

namespace rtl::os::internal {

void SetLastErrorCode(int32_t code);
// The system's own last error (errno, GetLastError), mapped as LastError says.
void SetLastErrorFromSystem();

}  // namespace rtl::os::internal
