// Modification times and Unix permission bits between entries and files.
#include "archive/FileMetadata.h"

#include <climits>

#include "OvraZip/ZipComponent.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

namespace ovrazip {

namespace {

// Walks the tagged attributes of an NTFS extra field and takes the time from the first times
// attribute long enough to hold it. A truncated attribute, a time out of range or no times
// attribute at all gives no value, so the caller tries its next source.
std::optional<rtl::os::TFileTime> FromNtfsField(const std::string& data) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  size_t at = 4;  // reserved
  // The bound is written as a sum because subtracting from data.size() would wrap around for data
  // shorter than the reserved bytes.
  while (data.size() >= at + kExtraHeaderLength) {
    const uint16_t tag = Load16(p + at);
    const size_t length = Load16(p + at + 2);
    at += kExtraHeaderLength;
    // The loop condition has shown that the header fits, so at is at most data.size() and this
    // subtraction cannot wrap. It must come before the loads below, which trust length.
    if (length > data.size() - at) return std::nullopt;
    if (tag == kNtfsTimesTag && length >= kNtfsTimesLength) {
      const uint64_t ticks = Load32(p + at) | (uint64_t{Load32(p + at + 4)} << 32);
      // A larger value would turn negative in the cast to int64_t on the next line.
      if (ticks > uint64_t{INT64_MAX}) return std::nullopt;
      const int64_t since1970 = static_cast<int64_t>(ticks) - kNtfsTicksTo1970;
      int64_t seconds = since1970 / 10000000, rest = since1970 % 10000000;
      // Division rounds toward zero, so a time before 1970 can leave a negative rest. With
      // since1970 = -1, seconds is 0 and rest -1; this makes them -1 and 9999999, which is
      // returned as 999999900 nanoseconds after second -1. The comma keeps both changes under the
      // if.
      if (rest < 0) rest += 10000000, --seconds;
      return rtl::os::TFileTime{seconds, static_cast<uint32_t>(rest * 100)};
    }
    at += length;
  }
  return std::nullopt;
}

std::optional<rtl::os::TFileTime> FromExtendedTimeField(const std::string& data) {
  // Five bytes are the flag byte and the 32-bit seconds after it. The seconds are the modification
  // time only when its flag bit is set.
  if (data.size() < 5 || (static_cast<uint8_t>(data[0]) & kExtendedTimeModified) == 0)
    return std::nullopt;
  // The seconds are signed: 0xFFFFFFFF is read as -1, one second before 1970.
  const auto seconds =
      static_cast<int32_t>(Load32(reinterpret_cast<const uint8_t*>(data.data()) + 1));
  return rtl::os::TFileTime{seconds, 0};
}

// The NTFS field goes first because it counts in 100 ns steps, the other in whole seconds. A field
// that is present but yields no time does not end the search.
std::optional<rtl::os::TFileTime> FromExtraFields(const std::string& block) {
  std::string data;
  if (FindExtraField(block, kExtraNtfs, data))
    if (auto time = FromNtfsField(data)) return time;
  if (FindExtraField(block, kExtraExtendedTime, data))
    if (auto time = FromExtendedTimeField(data)) return time;
  return std::nullopt;
}

// Takes the DOS value apart and has the system read it as local time. The milliseconds are
// dropped, as DOS times have none.
std::optional<rtl::os::TFileTime> ConvertDosTime(uint32_t timeDate) {
  rtl::TDateTime value;
  try {
    value = DosDateTimeToDateTime(timeDate);
  } catch (const rtl::EConvertError&) {
    return std::nullopt;  // no date: the file keeps the time it was written
  }
  int year, month, day, hour, minute, second, ms;
  rtl::DecodeDate(value, year, month, day);
  rtl::DecodeTime(value, hour, minute, second, ms);
  rtl::os::TFileTime time;
  if (!rtl::os::LocalTimeToFileTime(year, month, day, hour, minute, second, time))
    return std::nullopt;
  return time;
}

// The entries of one archive mostly share a few times, and the system's
// conversion of a local time is slow and serialised: the last one is kept.
std::optional<rtl::os::TFileTime> FromDosTime(uint32_t timeDate) {
  // Known marks the cache as filled; without it, a first call with timeDate 0 would match the
  // initial value and return no time unconverted. A failed conversion is kept too, as an empty
  // Time.
  struct TLast {
    bool Known = false;
    uint32_t TimeDate = 0;
    std::optional<rtl::os::TFileTime> Time;
  };
  // One copy per thread, so that extraction on several threads needs no lock here.
  thread_local TLast last;
  if (!last.Known || last.TimeDate != timeDate) last = {true, timeDate, ConvertDosTime(timeDate)};
  return last.Time;
}

}  // namespace

std::optional<rtl::os::TFileTime> EntryModified(const TOvraZipEntriesEntry& entry) {
  if (auto time = FromExtraFields(entry.CentralHeader.ExtraField)) return time;
  if (auto time = FromExtraFields(entry.LocalHeader.ExtraField)) return time;
  return FromDosTime(entry.CentralHeader.LastModFileTimeDate);
}

// UnixMode gives 0 for entries not made on Unix, so they end at the first test. A mode of 0100644
// gives 0644 for a file, but nothing when folder is true.
std::optional<uint32_t> EntryPermissions(const TOvraZipEntriesEntry& entry, bool folder) {
  const uint32_t mode = entry.UnixMode();
  if (mode == 0) return std::nullopt;
  // A mode without a type says nothing against the entry's own kind.
  const uint32_t type = mode & kUnixTypeMask;
  if (type != 0 && type != (folder ? kUnixFolder : kUnixRegular)) return std::nullopt;
  return mode & kUnixPermissions;
}

namespace {

// The order and conditions shared by the three ApplyFileMetadata overloads, which differ only in
// how they reach the file. The result speaks of the mode alone: a time that was set, or could not
// be set, does not show in it.
template <typename TSetTime, typename TSetMode>
bool ApplyWith(const TOvraZip& zip, const TOvraZipEntriesEntry& entry, bool folder,
               uint32_t creationMask, TSetTime setTime, TSetMode setMode) {
  // The time first: a mode may take away the right to set it.
  if (zip.RestoreTimes())
    if (auto time = EntryModified(entry)) setTime(*time);
  if (!zip.UnixModes() || !rtl::os::HasFileModes) return false;
  const auto permissions = EntryPermissions(entry, folder);
  if (!permissions) return false;
  // With a mask of 022, a stored 0666 becomes 0644.
  return setMode(*permissions & ~creationMask);
}

}  // namespace

bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       const std::string& path, bool folder, uint32_t creationMask) {
  return ApplyWith(
      zip, entry, folder, creationMask,
      [&](const rtl::os::TFileTime& time) { rtl::os::SetFileModified(path, time); },
      [&](uint32_t mode) { return rtl::os::SetFileMode(path, mode); });
}

bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       const rtl::TFolder& at, const std::string& name, bool folder,
                       uint32_t creationMask) {
  return ApplyWith(
      zip, entry, folder, creationMask,
      [&](const rtl::os::TFileTime& time) { at.SetModified(name, time); },
      [&](uint32_t mode) { return at.SetMode(name, mode); });
}

bool ApplyFileMetadata(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                       rtl::os::FileHandle file, uint32_t creationMask) {
  // The folder argument is fixed to false, so an entry whose mode says folder leaves the open
  // file's mode alone.
  return ApplyWith(
      zip, entry, false, creationMask,
      [&](const rtl::os::TFileTime& time) { rtl::os::SetOpenFileModified(file, time); },
      [&](uint32_t mode) { return rtl::os::SetOpenFileMode(file, mode); });
}

std::optional<TFileOrigin> FileOriginFor(const TOvraZip& zip, const std::string& path) {
  // Tested before the status is asked for, which spares a system call per file when the origin
  // would not be used.
  if (!zip.UnixModes() || !rtl::os::HasFileModes) return std::nullopt;
  rtl::os::TFileStatus status;
  if (!rtl::os::GetFileStatus(path, status)) return std::nullopt;
  return FileOriginOf(zip, status);
}

std::optional<TFileOrigin> FileOriginOf(const TOvraZip& zip, const rtl::os::TFileStatus& status) {
  if (!zip.UnixModes() || !rtl::os::HasFileModes) return std::nullopt;
  return TFileOrigin{status.Mode, status.Modified};
}

std::string ExtendedTimeField(const rtl::os::TFileTime& modified) {
  // Seconds outside the signed 32-bit range would be cut to a wrong date, so no field is written
  // for them.
  if (modified.Seconds < INT32_MIN || modified.Seconds > INT32_MAX) return std::string();
  uint8_t field[kExtraHeaderLength + 5];
  Store16(field, kExtraExtendedTime);
  Store16(field + 2, 5);
  field[4] = kExtendedTimeModified;
  // Negative seconds are kept in two's complement: -1 is stored as 0xFFFFFFFF, which
  // FromExtendedTimeField turns back into -1.
  Store32(field + 5, static_cast<uint32_t>(static_cast<int32_t>(modified.Seconds)));
  return std::string(reinterpret_cast<const char*>(field), sizeof field);
}

}  // namespace ovrazip
