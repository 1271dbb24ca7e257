// The process's standard streams as byte streams.
#pragma once

namespace rtl::os {

// From now on stdout passes bytes unchanged (no CR put before LF on Windows).
void SetStdoutBinary();

}  // namespace rtl::os
