// Record layouts, the DOS date and time rule and entry-name conversions.
#include "OvraZip/ZipRecords.h"

#include <zlib.h>

#include <algorithm>

#include "OvraZip/ZipEntry.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// Little-endian fields, byte by byte, so the host's byte order never matters.
// Each record lists its fields once (the *Fields functions below); the
// reader and the writer walk that list.
class TFieldReader {
 public:
  explicit TFieldReader(const uint8_t* bytes) : FBytes(bytes) {}
  // The type of the field picks the overload, so a field's declared width in the record is also
  // its width on disk: changing a uint16_t member to uint32_t shifts every field behind it.
  void operator()(uint16_t& v) {
    v = Load16(FBytes + FAt);
    FAt += 2;
  }
  void operator()(uint32_t& v) {
    v = Load32(FBytes + FAt);
    FAt += 4;
  }

 private:
  const uint8_t* FBytes;
  // Carries over from one field to the next, as a *Fields function calls the same object
  // throughout. There is no bounds check: the field widths must add up to the size of the array
  // passed in.
  size_t FAt = 0;
};

class TFieldWriter {
 public:
  explicit TFieldWriter(uint8_t* bytes) : FBytes(bytes) {}
  void operator()(uint16_t v) {
    Store16(FBytes + FAt, v);
    FAt += 2;
  }
  void operator()(uint32_t v) {
    Store32(FBytes + FAt, v);
    FAt += 4;
  }

 private:
  uint8_t* FBytes;
  size_t FAt = 0;
};

// The order is the order on disk, and the widths add up to the record's FixedSize of 30. Record is
// deduced as const when encoding, so one list serves both directions.
template <class Record, class Visit>
void LocalFields(Record& r, Visit&& f) {
  f(r.LocalFileHeaderSignature);
  f(r.VersionNeededToExtract);
  f(r.GeneralPurposeBitFlag);
  f(r.CompressionMethod);
  f(r.LastModFileTimeDate);
  f(r.Crc32);
  f(r.CompressedSize);
  f(r.UncompressedSize);
  f(r.FileNameLength);
  f(r.ExtraFieldLength);
}

// The same scheme: ten 2-byte and six 4-byte fields...
template <class Record, class Visit>
void CentralFields(Record& r, Visit&& f) {
  f(r.CentralFileHeaderSignature);
  f(r.VersionMadeBy);
  f(r.VersionNeededToExtract);
  f(r.GeneralPurposeBitFlag);
  f(r.CompressionMethod);
  f(r.LastModFileTimeDate);
  f(r.Crc32);
  f(r.CompressedSize);
  f(r.UncompressedSize);
  f(r.FileNameLength);
  f(r.ExtraFieldLength);
  f(r.FileCommentLength);
  f(r.DiskNumberStart);
  f(r.InternalFileAttributes);
  f(r.ExternalFileAttributes);
  f(r.RelativeOffsetOfLocalHeader);
}

template <class Record, class Visit>
void EndFields(Record& r, Visit&& f) {
  f(r.EndOfCentralDirSignature);
  f(r.NumberOfThisDisk);
  f(r.NumberOfTheDiskWithTheStart);
  f(r.TotalNumberOfEntriesOnThisDisk);
  f(r.TotalNumberOfEntries);
  f(r.SizeOfTheCentralDirectory);
  f(r.OffsetOfStartOfCentralDirectory);
  f(r.ZipFileCommentLength);
}

// Reads a record's fixed part; bytes beyond the end of the stream stay zero.
template <class Record>
int32_t ReadFixedPart(Record& record, rtl::TStream& stream) {
  uint8_t bytes[Record::FixedSize] = {};
  const int32_t got = stream.Read(bytes, Record::FixedSize);
  // Decodes after a short read as well, which may leave a field half filled, so callers must
  // compare the returned count with FixedSize to know that the record is whole.
  record.DecodeFixed(bytes);
  return got;
}

template <class Record>
void WriteFixedPart(const Record& record, rtl::TStream& stream) {
  // Needs no zero fill, since the field list covers all FixedSize bytes.
  uint8_t bytes[Record::FixedSize];
  record.EncodeFixed(bytes);
  stream.WriteBuffer(bytes, Record::FixedSize);
}

const std::string kDelim(1, rtl::os::PathDelim);

}  // namespace

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again. from must not be empty: it would match at each position and the loop would not end.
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

// --- TLocalFile ---

void TLocalFile::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  LocalFields(*this, TFieldReader(bytes));
}

void TLocalFile::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  LocalFields(*this, TFieldWriter(bytes));
}

int32_t TLocalFile::ReadFixed(rtl::TStream& stream) { return ReadFixedPart(*this, stream); }

void TLocalFile::WriteFixed(rtl::TStream& stream) const { WriteFixedPart(*this, stream); }

// --- TCentralDirectoryFile ---

void TCentralDirectoryFile::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  CentralFields(*this, TFieldReader(bytes));
}

void TCentralDirectoryFile::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  CentralFields(*this, TFieldWriter(bytes));
}

int32_t TCentralDirectoryFile::ReadFixed(rtl::TStream& stream) {
  return ReadFixedPart(*this, stream);
}

void TCentralDirectoryFile::WriteFixed(rtl::TStream& stream) const {
  WriteFixedPart(*this, stream);
}

// The lengths written in the fixed part come from the *Length fields, not from the strings, so the
// caller must keep both in step or a reader will misplace what follows.
void TCentralDirectoryFile::Write(rtl::TStream& stream) const {
  WriteFixed(stream);
  if (!FileName.empty()) stream.WriteString(FileName);
  if (!ExtraField.empty()) stream.WriteString(ExtraField);
  if (!FileComment.empty()) stream.WriteString(FileComment);
}

// --- TCentralDirectoryEnd ---

void TCentralDirectoryEnd::DecodeFixed(const uint8_t (&bytes)[FixedSize]) {
  EndFields(*this, TFieldReader(bytes));
}

void TCentralDirectoryEnd::EncodeFixed(uint8_t (&bytes)[FixedSize]) const {
  EndFields(*this, TFieldWriter(bytes));
}

int32_t TCentralDirectoryEnd::ReadFixed(rtl::TStream& stream) {
  return ReadFixedPart(*this, stream);
}

void TCentralDirectoryEnd::WriteFixed(rtl::TStream& stream) const { WriteFixedPart(*this, stream); }

// --- DOS date and time ---

rtl::TDateTime DosDateTimeToDateTime(uint32_t timeDate) {
  // Example: 0x582153CA has date 0x5821, which is day 1, month 1, year 1980 + 44 = 2024, and time
  // 0x53CA, which is 10:30 and 2 * 10 = 20 seconds.
  const uint32_t date = timeDate >> 16;
  const uint32_t time = timeDate & 0xFFFF;
  const int day = static_cast<int>(date & 0x1F);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int year = 1980 + static_cast<int>(date >> 9);
  const int second = 2 * static_cast<int>(time & 0x1F);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  const int hour = static_cast<int>(time >> 11);
  // The bit fields can hold values no calendar has, such as month 0 or second 62; the encoders are
  // left to reject them.
  return rtl::EncodeDate(year, month, day) + rtl::EncodeTime(hour, minute, second, 0);
}

uint32_t DateTimeToDosDateTime(rtl::TDateTime value) {
  int year, month, day, hour, minute, second, millisecond;
  rtl::DecodeDate(value, year, month, day);
  // The year has 7 bits, so 1980 + 127 = 2107 is the last that fits. The 0 returned has month 0
  // and day 0, so it cannot be mistaken for a real date.
  if (year < 1980 || year > 2107) return 0;
  rtl::DecodeTime(value, hour, minute, second, millisecond);
  const uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day);
  // Seconds are stored in steps of two and milliseconds are dropped: 10:30:21 is stored with 10
  // and reads back as 10:30:20.
  const uint32_t time = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2);
  return (date << 16) | time;
}

// --- Entry names ---

// Each deletion may uncover another prefix ("a:/b:/c"): they are made until
// none is left, so that a stored name stays as it is when stored again.
// The deletions move a start forward; each mark is searched for again only
// once the start has passed it, so a long name costs one pass.
std::string ToArchiveName(const std::string& name) {
  std::string s = name;
  ReplaceAll(s, "\\", "/");
  size_t from = 0;
  size_t colon = s.find(":/");
  size_t doubled = s.find("//");
  // Looks again from the new start once the remembered hit lies behind it. npos is final, because
  // the start never moves back.
  auto next = [&](size_t& found, const char* mark) {
    if (found != std::string::npos && found < from) found = s.find(mark, from);
    return found;
  };
  // Without a further slash the start stays put, so "//server/share" ends as "share" and not as an
  // empty name.
  auto dropThroughSlash = [&] {
    const size_t slash = s.find('/', from);
    if (slash != std::string::npos) from = slash + 1;
  };
  // A pass either moves the start forward or returns, so the loop ends. "a:/b:/c" moves it to 3,
  // then to 6, and the third pass returns "c".
  for (;;) {
    const size_t start = from;
    if (next(colon, ":/") != std::string::npos) from = colon + 2;
    if (next(doubled, "//") != std::string::npos) {
      // Skips the double slash, then the server and share parts: "//server/share/dir/f" becomes
      // "dir/f".
      from = doubled + 2;
      dropThroughSlash();
      dropThroughSlash();
    }
    if (from == start) return s.substr(from);
  }
}

std::string ToLocalName(const std::string& name) {
  std::string s = ToArchiveName(name);
  ReplaceAll(s, "/", kDelim);
  return s;
}

std::string DecodedName(const TCentralDirectoryFile& central) {
  if ((central.GeneralPurposeBitFlag & kFlagUtf8Name) != 0) return central.FileName;
  return rtl::os::FromSystemCodePage(central.FileName);
}

TStoredName EncodeName(const std::string& name) {
  const uint16_t flags = NameFlags(name);
  std::string bytes;
  // ASCII names and invalid UTF-8 have no flags and skip the conversion. A converted name must go
  // out with flags 0, since DecodedName reads such names through the system code page.
  if (flags != 0 && rtl::os::ToSystemCodePage(name, bytes)) return {bytes, 0};
  return {name, flags};
}

uint16_t NameFlags(const std::string& name) {
  bool ascii = true;
  for (size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    ascii = false;
    // Lead bytes of 2, 3 and 4 byte forms; overlong forms, surrogates and
    // values past U+10FFFF are not UTF-8.
    const size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                          : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                         : 0;
    // Length 0 means a stray continuation byte or a lead byte UTF-8 never uses. The size test also
    // keeps the reads below inside the name when its last character is cut off.
    if (length == 0 || i + length > name.size()) return 0;
    const auto second = static_cast<unsigned char>(name[i + 1]);
    // The second byte alone decides the special cases: after E0 it starts at A0 and after F0 at 90
    // (overlong), after ED it ends at 9F (surrogates) and after F4 at 8F (past U+10FFFF). So E2 82
    // AC passes and ED A0 80 does not.
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return 0;
    }
    i += length;
  }
  return ascii ? 0 : kFlagUtf8Name;
}

// --- Copies between local and central headers ---

TCentralDirectoryFile CentralFromLocal(const TLocalFile& local, uint64_t offset,
                                       uint32_t externalAttributes) {
  // Comment length, disk number and internal attributes keep their zero defaults.
  TCentralDirectoryFile central;
  central.CentralFileHeaderSignature = CentralFileHeaderSignature;
  central.VersionMadeBy = kVersion20;
  central.VersionNeededToExtract = local.VersionNeededToExtract;
  central.GeneralPurposeBitFlag = local.GeneralPurposeBitFlag;
  central.CompressionMethod = local.CompressionMethod;
  central.LastModFileTimeDate = local.LastModFileTimeDate;
  central.Crc32 = local.Crc32;
  central.CompressedSize = local.CompressedSize;
  central.UncompressedSize = local.UncompressedSize;
  central.FileNameLength = local.FileNameLength;
  central.ExtraFieldLength = local.ExtraFieldLength;
  central.ExternalFileAttributes = externalAttributes;
  // An offset too large for the field leaves just the marker here; the true value has to reach the
  // entry through TakeLocalValues.
  central.RelativeOffsetOfLocalHeader =
      offset >= kZip64Marker ? kZip64Marker : static_cast<uint32_t>(offset);
  central.FileName = local.FileName;
  central.ExtraField = local.ExtraField;
  return central;
}

// Uses the 64-bit sizes, as the local 32-bit fields may hold the marker; they must have been
// filled in before. The setters also rewrite the central header's fields: 5 GiB leaves 0xFFFFFFFF
// there and the full value in the entry.
void TakeLocalValues(TOvraZipEntriesEntry& entry, const TLocalFile& local, uint64_t offset) {
  entry.SetCompressedSize(local.WideCompressedSize);
  entry.SetUncompressedSize(local.WideUncompressedSize);
  entry.SetLocalHeaderOffset(offset);
}

void DropDataDescriptor(TCentralDirectoryFile& central) {
  central.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kFlagDataDescriptor);
}

// Once bit 3 is cleared, readers take the CRC and sizes from the local header itself, so they are
// filled in from the entry along with the flag change.
void DropDataDescriptor(TLocalFile& local, const TOvraZipEntriesEntry& entry) {
  local.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kFlagDataDescriptor);
  local.Crc32 = entry.Crc32();
  SetLocalSizes(local, entry.CompressedSize(), entry.UncompressedSize());
  local.WideCompressedSize = entry.CompressedSize();
  local.WideUncompressedSize = entry.UncompressedSize();
}

bool WellFormedExtra(const std::string& extra) {
  size_t at = 0;
  // at never exceeds the size here, because the check below returns first; otherwise the unsigned
  // subtraction would wrap. A field is a 2-byte id, a 2-byte length and its data: 01 00 02 00 AA
  // BB ends at 4 + 2 = 6 and is well formed, while one more byte would not be. An empty block
  // passes.
  while (extra.size() - at >= 4) {
    at += 4 + Load16(reinterpret_cast<const uint8_t*>(extra.data() + at + 2));
    if (at > extra.size()) return false;
  }
  return at == extra.size();
}

bool FindExtraField(const std::string& block, uint16_t id, std::string& data) {
  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  size_t at = 0;
  while (block.size() - at >= kExtraHeaderLength) {
    const uint16_t fieldId = Load16(p + at);
    const size_t length = Load16(p + at + 2);
    at += kExtraHeaderLength;
    // Compared with what is left, so at stays within the block. A field that runs past the end
    // stops the search, though an earlier match has already been returned; data is left untouched
    // on failure.
    if (length > block.size() - at) return false;
    if (fieldId == id) {
      data = block.substr(at, length);
      return true;
    }
    at += length;
  }
  return false;
}

// --- CRC-32 ---

uint32_t Crc32(const void* data, size_t size, uint32_t crc) {
  // zlib's crc32 is the ZIP CRC-32 (reflected 0xEDB88320, preset and
  // final complement); fed in pieces so lengths never overflow uInt.
  uLong sum = crc;
  const auto* bytes = static_cast<const Bytef*>(data);
  // An empty block returns crc unchanged. Passing an earlier result as crc continues the sum, so
  // data can come in several calls.
  while (size > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(size, kLargestPiece));
    sum = crc32(sum, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(sum);
}

}  // namespace ovrazip
