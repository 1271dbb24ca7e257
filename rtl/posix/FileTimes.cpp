// POSIX: modification times and permission bits of files and folders.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <mutex>

#include "rtl/Os.h"

namespace rtl::os {

bool LocalTimeToFileTime(int year, int month, int day, int hour, int minute, int second,
                         TFileTime& result) {
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the rule of that date, not of today
  // mktime reloads the time zone under a lock of the C library that
  // ThreadSanitizer cannot see; ours makes the order visible.
  static std::mutex zoneLock;
  const std::lock_guard<std::mutex> hold(zoneLock);
  const time_t t = ::mktime(&local);
  if (t == static_cast<time_t>(-1)) return false;
  result = {static_cast<int64_t>(t), 0};
  return true;
}

namespace {

// The access time kept, the modification time set.
struct TModifiedOnly {
  explicit TModifiedOnly(const TFileTime& time) {
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(time.Seconds);
    times[1].tv_nsec = static_cast<long>(time.Nanoseconds);
  }
  struct timespec times[2] = {};
};

}  // namespace

bool SetFileModified(const std::string& path, const TFileTime& time) {
  const TModifiedOnly set(time);
  return ::utimensat(AT_FDCWD, path.c_str(), set.times, AT_SYMLINK_NOFOLLOW) == 0;
}

bool SetOpenFileModified(FileHandle handle, const TFileTime& time) {
  const TModifiedOnly set(time);
  return ::futimens(static_cast<int>(handle), set.times) == 0;
}

namespace {

TFileStatus StatusOf(const struct stat& st) {
  return {static_cast<uint32_t>(st.st_mode),
          {static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<uint32_t>(st.st_mtim.tv_nsec)},
          static_cast<int64_t>(st.st_size)};
}

}  // namespace

// Links are followed, so the values are the target's. On failure the caller's status is left
// untouched.
bool GetFileStatus(const std::string& path, TFileStatus& status) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  status = StatusOf(st);
  return true;
}

bool GetOpenFileStatus(FileHandle handle, TFileStatus& status) {
  struct stat st {};
  if (::fstat(static_cast<int>(handle), &st) != 0) return false;
  status = StatusOf(st);
  return true;
}

uint32_t FileCreationMask() {
  // Reading the mask means setting it: never while other threads make files.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<uint32_t>(mask);
}

bool SetFileMode(const std::string& path, uint32_t mode) {
  struct stat st {};
  // chmod would follow a link and change its target, so links are refused first.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // The mask drops the file type bits, so a full st_mode is accepted: 0100644 becomes 0644.
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool SetOpenFileMode(FileHandle handle, uint32_t mode) {
  return ::fchmod(static_cast<int>(handle), static_cast<mode_t>(mode & 07777)) == 0;
}

}  // namespace rtl::os
