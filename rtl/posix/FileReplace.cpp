// POSIX: what replacing a file by a new one written beside it needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "rtl/Os.h"
#include "rtl/OsLastError.h"

namespace rtl::os {

namespace {

bool Failed() {
  internal::SetLastErrorFromSystem();
  return false;
}

bool CreateExclusive(const std::string& name, mode_t mode) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return (fd >= 0 && ::close(fd) == 0) || Failed();
}

}  // namespace

bool CreatePrivateFile(const std::string& name) { return CreateExclusive(name, 0600); }

// The umask still applies: 022 turns 0666 into 0644.
bool CreateNewFile(const std::string& name) { return CreateExclusive(name, 0666); }

bool IsSymbolicLink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Unlike lstat above, stat follows links, so a link to a device counts; a missing path gives
// false.
bool IsSpecialFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::string ResolvedPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  // A path that cannot be resolved, such as a missing one, comes back unchanged.
  if (resolved == nullptr) return path;
  std::string result = resolved;
  std::free(resolved);
  return result;
}

bool CopyPermissions(const std::string& model, const std::string& name) {
  struct stat st {};
  if (::stat(model.c_str(), &st) != 0) return Failed();
  // Another owner needs privileges; the group may still be ours to give.
  if (::chown(name.c_str(), st.st_uid, st.st_gid) != 0 &&
      ::chown(name.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither: the file keeps our owner and group.
  }
  // After chown, which may clear the set-id bits.
  return ::chmod(name.c_str(), st.st_mode & 07777) == 0 || Failed();
}

bool SyncFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failed();
  const bool synced = ::fsync(fd) == 0 || Failed();
  return (::close(fd) == 0 || Failed()) && synced;
}

}  // namespace rtl::os
