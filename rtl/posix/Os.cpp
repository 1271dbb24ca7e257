// POSIX implementation of the OS services. Error codes are mapped onto the
// Windows codes the rest of the program expects.
#include "rtl/Os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace rtl::os {

namespace {

thread_local int32_t gLastError = 0;

int32_t MapErrno(int e) {
  switch (e) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EROFS:
      return 5;
    case EEXIST:
      return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    default:
      return 1000 + e;
  }
}

void SetErrorFromErrno() { gLastError = MapErrno(errno); }

int ToFd(FileHandle h) { return static_cast<int>(h); }

}  // namespace

int32_t LastError() { return gLastError; }

std::string ErrorText(int32_t code) {
  switch (code) {
    case 2:
      return std::strerror(ENOENT);
    case 3:
      return std::strerror(ENOTDIR);
    case 4:
      return std::strerror(EMFILE);
    case 5:
      return std::strerror(EACCES);
    case 80:
      return std::strerror(EEXIST);
    case 101:
      return std::strerror(ENOSPC);
    default:
      if (code > 1000) return std::strerror(code - 1000);
      return "Error " + std::to_string(code);
  }
}

// --- Low-level files ---
// POSIX has no share modes; Share is accepted and ignored.

FileHandle FileCreate(const std::string& name, Share) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrorFromErrno();
    return InvalidHandle;
  }
  return fd;
}

FileHandle FileOpen(const std::string& name, Access access, Share) {
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    SetErrorFromErrno();
    return InvalidHandle;
  }
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    gLastError = 5;  // as Windows does for a folder
    return InvalidHandle;
  }
  return fd;
}

int32_t FileRead(FileHandle h, void* buffer, int32_t count) {
  if (count < 0) count = 0;
  ssize_t n;
  do {
    n = ::read(ToFd(h), buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetErrorFromErrno();
    return -1;
  }
  return static_cast<int32_t>(n);
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t count) {
  if (count < 0) count = 0;
  const char* p = static_cast<const char*>(buffer);
  size_t left = static_cast<size_t>(count);
  // A short write is continued, so callers see all or an error.
  while (left > 0) {
    ssize_t n = ::write(ToFd(h), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      return -1;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return count;
}

int64_t FileSeek(FileHandle h, int64_t offset, int origin) {
  int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  off_t r = ::lseek(ToFd(h), static_cast<off_t>(offset), whence);
  if (r < 0) {
    SetErrorFromErrno();
    return -1;
  }
  return r;
}

bool FileTruncate(FileHandle h, int64_t size) {
  int r;
  do {
    r = ::ftruncate(ToFd(h), static_cast<off_t>(size));
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

int64_t FileSize(FileHandle h) {
  struct stat st;
  if (::fstat(ToFd(h), &st) != 0) {
    SetErrorFromErrno();
    return -1;
  }
  return st.st_size;
}

bool FileClose(FileHandle h) {
  // Linux releases the descriptor even when close reports EINTR: no retry.
  if (::close(ToFd(h)) != 0 && errno != EINTR) {
    SetErrorFromErrno();
    return false;
  }
  return true;
}

}  // namespace rtl::os
