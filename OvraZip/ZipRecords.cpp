// Record layouts, the DOS date and time rule and entry-name conversions.
#include "OvraZip/ZipRecords.h"

#include <cstring>

#include <zlib.h>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace {

// Little-endian fields, byte by byte, so the host's byte order never matters.
class TFieldReader {
 public:
  explicit TFieldReader(const uint8_t* bytes) : FBytes(bytes) {}
  // Each call moves on past its field, so calls must follow the record's layout exactly. There is
  // no bounds check; the fixed array size of the callers sets the limit.
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(FBytes[FAt] | (FBytes[FAt + 1] << 8));
    FAt += 2;
    return v;
  }
  uint32_t U32() {
    // Each byte is widened to uint32_t before the shift; as a plain int, a high byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    uint32_t v = static_cast<uint32_t>(FBytes[FAt]) |
                 (static_cast<uint32_t>(FBytes[FAt + 1]) << 8) |
                 (static_cast<uint32_t>(FBytes[FAt + 2]) << 16) |
                 (static_cast<uint32_t>(FBytes[FAt + 3]) << 24);
    FAt += 4;
    return v;
  }

 private:
  const uint8_t* FBytes;
  size_t FAt = 0;
};

// The counterpart of TFieldReader, with the same rule of order: U32(0x04034B50) stores the bytes
// 50 4B 03 04.
class TFieldWriter {
 public:
  explicit TFieldWriter(uint8_t* bytes) : FBytes(bytes) {}
  void U16(uint16_t v) {
    FBytes[FAt++] = static_cast<uint8_t>(v);
    FBytes[FAt++] = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) FBytes[FAt++] = static_cast<uint8_t>(v >> shift);
  }

 private:
  uint8_t* FBytes;
  size_t FAt = 0;
};

// Clearing the block first makes a short read harmless to decode: fields that were not reached
// come out as 0 instead of stray stack contents. The returned count tells the caller how much was
// really there.
template <size_t N>
int32_t ReadBlock(rtl::TStream& stream, uint8_t (&bytes)[N]) {
  std::memset(bytes, 0, N);
  return stream.Read(bytes, static_cast<int32_t>(N));
}

// The search goes on behind the inserted text, so replacing "/" by "/", as happens where that is
// the platform's delimiter, still ends. It also means results are not searched again: "///" with
// "//" replaced by "/" becomes "//". The text in from must not be empty.
void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

// Deletes everything up to and including the first occurrence of mark.
void DropThrough(std::string& s, const std::string& mark) {
  size_t at = s.find(mark);
  if (at != std::string::npos) s.erase(0, at + mark.size());
}

const std::string kDelim(1, rtl::os::PathDelim);

// Name in local form without its drive part: both slashes become the
// platform delimiter, so a name splits the same way on every platform.
std::string LocalEntryPath(const std::string& name) {
  // Doubled slashes go first, while they can still be told from single ones, and become one
  // delimiter. The drive is cut last, when only one kind of delimiter is left to look for:
  // "C:\docs\a.txt" ends as "docs", the delimiter and "a.txt".
  std::string s = name;
  ReplaceAll(s, "//", kDelim);
  ReplaceAll(s, "/", kDelim);
  ReplaceAll(s, "\\", kDelim);
  DropThrough(s, ":" + kDelim);
  return s;
}

// 0-based position just after the last delimiter or ':', 0 when none.
size_t FileNameStart(const std::string& s) { return rtl::LastDelimiter(kDelim + ":", s); }

}  // namespace

// --- TLocalFile ---

void TLocalFile::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  // The reads follow the 30-byte fixed part of the ZIP local header in order. Name and extra field
  // come behind it in the stream, with the two lengths read last here.
  TFieldReader r(bytes);
  LocalFileHeaderSignature = r.U32();
  VersionNeededToExtract = r.U16();
  GeneralPurposeBitFlag = r.U16();
  CompressionMethod = r.U16();
  LastModFileTimeDate = r.U32();
  Crc32 = r.U32();
  CompressedSize = r.U32();
  UncompressedSize = r.U32();
  FileNameLength = r.U16();
  ExtraFieldLength = r.U16();
}

// Must list the same fields in the same order and widths as DecodeFixed, or records written here
// would not read back.
void TLocalFile::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  TFieldWriter w(bytes);
  w.U32(LocalFileHeaderSignature);
  w.U16(VersionNeededToExtract);
  w.U16(GeneralPurposeBitFlag);
  w.U16(CompressionMethod);
  w.U32(LastModFileTimeDate);
  w.U32(Crc32);
  w.U32(CompressedSize);
  w.U32(UncompressedSize);
  w.U16(FileNameLength);
  w.U16(ExtraFieldLength);
}

// Decodes even after a short read, so callers must check the count or the signature. At the end of
// the stream the count is 0 and so is the signature, which matches no record.
int32_t TLocalFile::ReadFixed(rtl::TStream& stream) {
  uint8_t bytes[FixedSize];
  int32_t got = ReadBlock(stream, bytes);
  DecodeFixed(bytes);
  return got;
}

void TLocalFile::WriteFixed(rtl::TStream& stream) const {
  uint8_t bytes[FixedSize];
  EncodeFixed(bytes);
  stream.WriteBuffer(bytes, FixedSize);
}

// --- TCentralDirectoryFile ---

void TCentralDirectoryFile::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  // The fixed part takes 46 bytes; the offset of the local header is its last field, at bytes 42
  // to 45.
  TFieldReader r(bytes);
  CentralFileHeaderSignature = r.U32();
  VersionMadeBy = r.U16();
  VersionNeededToExtract = r.U16();
  GeneralPurposeBitFlag = r.U16();
  CompressionMethod = r.U16();
  LastModFileTimeDate = r.U32();
  Crc32 = r.U32();
  CompressedSize = r.U32();
  UncompressedSize = r.U32();
  FileNameLength = r.U16();
  ExtraFieldLength = r.U16();
  FileCommentLength = r.U16();
  DiskNumberStart = r.U16();
  InternalFileAttributes = r.U16();
  ExternalFileAttributes = r.U32();
  RelativeOffsetOfLocalHeader = r.U32();
}

void TCentralDirectoryFile::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  TFieldWriter w(bytes);
  w.U32(CentralFileHeaderSignature);
  w.U16(VersionMadeBy);
  w.U16(VersionNeededToExtract);
  w.U16(GeneralPurposeBitFlag);
  w.U16(CompressionMethod);
  w.U32(LastModFileTimeDate);
  w.U32(Crc32);
  w.U32(CompressedSize);
  w.U32(UncompressedSize);
  w.U16(FileNameLength);
  w.U16(ExtraFieldLength);
  w.U16(FileCommentLength);
  w.U16(DiskNumberStart);
  w.U16(InternalFileAttributes);
  w.U32(ExternalFileAttributes);
  w.U32(RelativeOffsetOfLocalHeader);
}

int32_t TCentralDirectoryFile::ReadFixed(rtl::TStream& stream) {
  uint8_t bytes[FixedSize];
  int32_t got = ReadBlock(stream, bytes);
  DecodeFixed(bytes);
  return got;
}

void TCentralDirectoryFile::WriteFixed(rtl::TStream& stream) const {
  uint8_t bytes[FixedSize];
  EncodeFixed(bytes);
  stream.WriteBuffer(bytes, FixedSize);
}

// Name, extra field and comment must follow in this order. Their lengths are written from the
// header's own fields, not measured here, so whoever changes a string must update its length too,
// or a reader will lose its place at the next record.
void TCentralDirectoryFile::Write(rtl::TStream& stream) const {
  WriteFixed(stream);
  if (!FileName.empty()) stream.WriteString(FileName);
  if (!ExtraField.empty()) stream.WriteString(ExtraField);
  if (!FileComment.empty()) stream.WriteString(FileComment);
}

// --- TCentralDirectoryEnd ---

void TCentralDirectoryEnd::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  // 22 bytes are fixed; the archive comment follows them, with its length in the last field.
  TFieldReader r(bytes);
  EndOfCentralDirSignature = r.U32();
  NumberOfThisDisk = r.U16();
  NumberOfTheDiskWithTheStart = r.U16();
  TotalNumberOfEntriesOnThisDisk = r.U16();
  TotalNumberOfEntries = r.U16();
  SizeOfTheCentralDirectory = r.U32();
  OffsetOfStartOfCentralDirectory = r.U32();
  ZipFileCommentLength = r.U16();
}

void TCentralDirectoryEnd::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  TFieldWriter w(bytes);
  w.U32(EndOfCentralDirSignature);
  w.U16(NumberOfThisDisk);
  w.U16(NumberOfTheDiskWithTheStart);
  w.U16(TotalNumberOfEntriesOnThisDisk);
  w.U16(TotalNumberOfEntries);
  w.U32(SizeOfTheCentralDirectory);
  w.U32(OffsetOfStartOfCentralDirectory);
  w.U16(ZipFileCommentLength);
}

int32_t TCentralDirectoryEnd::ReadFixed(rtl::TStream& stream) {
  uint8_t bytes[FixedSize];
  int32_t got = ReadBlock(stream, bytes);
  DecodeFixed(bytes);
  return got;
}

void TCentralDirectoryEnd::WriteFixed(rtl::TStream& stream) const {
  uint8_t bytes[FixedSize];
  EncodeFixed(bytes);
  stream.WriteBuffer(bytes, FixedSize);
}

// --- DOS date and time ---

rtl::TDateTime DosDateTimeToDateTime(uint32_t timeDate) {
  // The date is in the high half and the time in the low one. 0x586F6DAF splits into 0x586F, day
  // 15, month 3, year 1980 + 44, and 0x6DAF, hour 13, minute 45, second 2 * 15: 15 March 2024,
  // 13:45:30.
  const uint32_t date = timeDate >> 16;
  const uint32_t time = timeDate & 0xFFFF;
  const int day = static_cast<int>(date & 0x1F);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int year = 1980 + static_cast<int>(date >> 9);
  const int second = 2 * static_cast<int>(time & 0x1F);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  const int hour = static_cast<int>(time >> 11);
  // The bit fields can hold values that are no date or time, such as month 0 or hour 31; a value
  // of 0 gives month 0 and day 0.
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, second, 0);
}

uint32_t DateTimeToDosDateTime(rtl::TDateTime value) {
  int year, month, day, hour, minute, second, millisecond;
  rtl::DecodeDate(value, year, month, day);
  // Seven bits hold the year, so 1980 + 127 = 2107 is the last one. The 0 returned for other years
  // is not a date that DosDateTimeToDateTime can turn back.
  if (year < 1980 || year > 2107) return 0;
  rtl::DecodeTime(value, hour, minute, second, millisecond);
  const uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day);
  // Seconds are kept in steps of two, so an odd one is rounded down: 31 is stored as 15 and reads
  // back as 30.
  const uint32_t time = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2);
  return (date << 16) | time;
}

// --- Entry names ---

std::string ToArchiveName(const std::string& name) {
  // Slashes are unified first, so one set of marks serves both styles. "C:\docs\a.txt" becomes
  // "docs/a.txt". For a network path the three cuts below take off the leading slashes, the server
  // and the share: "\\server\share\docs\a.txt" also ends as "docs/a.txt".
  std::string s = name;
  ReplaceAll(s, "\\", "/");
  DropThrough(s, ":/");
  if (s.find("//") != std::string::npos) {
    DropThrough(s, "//");
    DropThrough(s, "/");
    DropThrough(s, "/");
  }
  return s;
}

std::string ToLocalName(const std::string& name) {
  // Going through the archive form first strips drive and share here as well, so a name gives the
  // same path whichever form it came in.
  std::string s = ToArchiveName(name);
  ReplaceAll(s, "/", kDelim);
  return s;
}

// A name that ends in a slash, as folder entries usually do, gives an empty string.
std::string TOvraZip::EntryFileName(const std::string& name) const {
  std::string s = LocalEntryPath(name);
  return s.substr(FileNameStart(s));
}

std::string TOvraZip::EntryFolderPath(const std::string& name) const {
  std::string s = LocalEntryPath(name);
  return s.substr(0, FileNameStart(s));
}

// --- CRC-32 ---

uint32_t TOvraZipEntries::StringCrc32(const std::string& data) {
  // zlib's crc32 is the ZIP CRC-32 (reflected 0xEDB88320, preset and
  // final complement); fed in pieces so lengths never overflow uInt.
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* bytes = reinterpret_cast<const Bytef*>(data.data());
  size_t left = data.size();
  // Empty data skips the loop and returns zlib's starting value, 0. Longer data goes in pieces of
  // at most 1 GiB, each carrying on from the last crc: 2.5 GiB takes three calls.
  while (left > 0) {
    const uInt piece = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    left -= piece;
  }
  // uLong can be 64 bits wide, but the CRC fills only the low 32, so the cast loses nothing.
  return static_cast<uint32_t>(crc);
}
