// POSIX side of the services for private work, file identities and lock
// files.
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "rtl/Os.h"
#include "rtl/OsLastError.h"

namespace rtl::os {

namespace {

bool Failed() {
  internal::SetLastErrorFromSystem();
  return false;
}

int OpenRetrying(const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

TFileIdentity IdentityOf(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

int RemoveItem(const char* path, const struct stat*, int, struct FTW*) {
  return ::remove(path) == 0 ? 0 : -1;
}

}  // namespace

bool CreatePrivateDir(const std::string& name) {
  if (::mkdir(name.c_str(), 0700) != 0) return Failed();
  // The umask may have taken bits away, never added any; 0700 it is.
  return ::chmod(name.c_str(), 0700) == 0 || Failed();
}

bool RemoveTree(const std::string& path) {
  return ::nftw(path.c_str(), RemoveItem, 16, FTW_DEPTH | FTW_PHYS) == 0 || Failed();
}

bool OwnedAndOlderThan(const std::string& path, int64_t seconds) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Failed();
  return st.st_uid == ::geteuid() && std::time(nullptr) - st.st_mtime > seconds;
}

bool GetFileIdentity(const std::string& path, TFileIdentity& identity) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Failed();
  identity = IdentityOf(st);
  return true;
}

bool GetHandleIdentity(FileHandle handle, TFileIdentity& identity) {
  struct stat st;
  if (::fstat(static_cast<int>(handle), &st) != 0) return Failed();
  identity = IdentityOf(st);
  return true;
}

int32_t LinkCount(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return Failed();
  return st.st_nlink > INT32_MAX ? INT32_MAX : static_cast<int32_t>(st.st_nlink);
}

bool LinkFile(const std::string& existing, const std::string& name) {
  return ::link(existing.c_str(), name.c_str()) == 0 || Failed();
}

namespace {

// Another user's lock file can still be locked through a read-only handle.
int OpenLockFile(const std::string& name) {
  const int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  int fd = OpenRetrying(name, O_RDWR | flags, 0644);
  if (fd < 0 && errno == EACCES) fd = OpenRetrying(name, O_RDONLY | flags, 0644);
  return fd;
}

bool Lock(int fd, bool wait) {
  int r;
  do {
    r = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// The file locked is still the one at name: the run that held the lock
// removes the file before it lets go.
bool StillAtName(int fd, const std::string& name) {
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         IdentityOf(held) == IdentityOf(named);
}

}  // namespace

FileHandle LockFile(const std::string& name, bool* busy) {
  if (busy) *busy = false;
  for (;;) {
    const int fd = OpenLockFile(name);
    if (fd < 0) {
      Failed();
      return InvalidHandle;
    }
    if (!Lock(fd, busy == nullptr)) {
      if (busy) *busy = errno == EWOULDBLOCK;
      Failed();
      ::close(fd);
      return InvalidHandle;
    }
    if (StillAtName(fd, name)) return fd;
    ::close(fd);
  }
}

void UnlockFile(FileHandle lock, const std::string& name) {
  // Removed while still held: whoever waits on this file sees it gone.
  ::unlink(name.c_str());
  ::close(static_cast<int>(lock));
}

}  // namespace rtl::os
