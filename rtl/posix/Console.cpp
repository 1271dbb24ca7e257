// POSIX console queries and settings.
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/Os.h"

namespace rtl::os {

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void SetStdoutBinary() {}  // POSIX streams never translate

FileHandle DuplicateStdin() {
  const int fd = ::dup(STDIN_FILENO);
  return fd < 0 ? InvalidHandle : FileHandle{fd};
}

bool IsSeekableFile(FileHandle h) {
  struct stat st;
  return ::fstat(static_cast<int>(h), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

}  // namespace rtl::os
