// Windows: modification times of files and folders; files carry no
// permission bits here.
#include <windows.h>

#include "rtl/Os.h"
#include "win32/Wide.h"

namespace rtl::os {

namespace {

// 100-nanosecond ticks from 1601-01-01 to 1970-01-01.
constexpr int64_t kTicksTo1970 = 116444736000000000;
constexpr int64_t kTicksPerSecond = 10000000;

// Splits the ticks into whole seconds since 1970 and a remainder in nanoseconds that is never
// negative, also for earlier times.
TFileTime FromTicks(const FILETIME& ft) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
      kTicksTo1970;
  int64_t seconds = ticks / kTicksPerSecond;
  int64_t rest = ticks % kTicksPerSecond;
  // Division truncates towards zero, so one tick before 1970 gives 0 seconds and rest -1; this
  // turns it into -1 second and 9999999 ticks, or 999999900 ns.
  if (rest < 0) rest += kTicksPerSecond, --seconds;
  return {seconds, static_cast<uint32_t>(rest * 100)};
}

// The inverse of FromTicks. Anything finer than a tick is cut off: 150 ns becomes one tick.
FILETIME ToTicks(const TFileTime& time) {
  const auto ticks =
      static_cast<uint64_t>(time.Seconds * kTicksPerSecond + kTicksTo1970 + time.Nanoseconds / 100);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

}  // namespace

// Fills result only on success; a date the system rejects, such as month 13, returns false and
// leaves it alone.
bool LocalTimeToFileTime(int year, int month, int day, int hour, int minute, int second,
                         TFileTime& result) {
  SYSTEMTIME local{};
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc;
  FILETIME ft;
  // The daylight saving rule of that date, not of today.
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !::SystemTimeToFileTime(&utc, &ft))
    return false;
  result = FromTicks(ft);
  return true;
}

bool SetFileModified(const std::string& path, const TFileTime& time) {
  // Backup semantics are needed to open a folder, and the reparse flag makes a link itself take
  // the time, not its target.
  HANDLE h =
      ::CreateFileW(win32::SystemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME ft = ToTicks(time);
  const bool set = ::SetFileTime(h, nullptr, nullptr, &ft) != 0;
  // The handle is closed first, so a failed SetFileTime doesn't leak it.
  return ::CloseHandle(h) != 0 && set;
}

bool SetOpenFileModified(FileHandle handle, const TFileTime& time) {
  const FILETIME ft = ToTicks(time);
  // The null arguments leave creation and access times as they are. The handle needs the right to
  // write attributes, and stays open.
  return ::SetFileTime(reinterpret_cast<HANDLE>(handle), nullptr, nullptr, &ft) != 0;
}

// Works from the name without opening a handle, for folders too; on failure status is untouched.
bool GetFileStatus(const std::string& path, TFileStatus& status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::SystemPath(path).c_str(), GetFileExInfoStandard, &data))
    return false;
  status.Mode = 0;
  status.Modified = FromTicks(data.ftLastWriteTime);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  status.Size = static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
  return true;
}

// Asks the open file itself, so the answer holds even if its name has since changed.
bool GetOpenFileStatus(FileHandle handle, TFileStatus& status) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) return false;
  status.Mode = 0;
  status.Modified = FromTicks(info.ftLastWriteTime);
  status.Size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
  return true;
}

uint32_t FileCreationMask() { return 0; }

// Reports success without looking at the path, so a missing file is not noticed here.
bool SetFileMode(const std::string&, uint32_t) { return true; }

bool SetOpenFileMode(FileHandle, uint32_t) { return true; }

}  // namespace rtl::os
