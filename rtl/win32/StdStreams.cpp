/*
 * Switches standard output to binary, flushing first so that text already buffered keeps the
 * earlier translation.
 */
#include "rtl/StdStreams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace rtl::os {

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace rtl::os
