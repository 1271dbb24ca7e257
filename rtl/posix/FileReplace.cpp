// POSIX: what replacing a file by a new one written beside it needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "rtl/Os.h"

namespace rtl::os {

bool CreatePrivateFile(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 && ::close(fd) == 0;
}

bool CopyPermissions(const std::string& model, const std::string& name) {
  struct stat st {};
  return ::stat(model.c_str(), &st) == 0 && ::chmod(name.c_str(), st.st_mode & 07777) == 0;
}

bool SyncFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace rtl::os
