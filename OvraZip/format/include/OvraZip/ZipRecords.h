// The three ZIP records in memory, the DOS date and time rule, entry-name
// conversions and the compression level enumeration.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/DateTime.h"
#include "rtl/Streams.h"

namespace ovrazip {

enum TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };

// The signatures and other numbers of the format are in internal/ZipFormat.h.

// Local file header. A record not found in the stream stays all zero.
struct TLocalFile {
  static constexpr int32_t FixedSize = 30;

  uint32_t LocalFileHeaderSignature = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;  // time in the low word, date in the high word
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;

  std::string FileName;
  std::string ExtraField;
  std::string CompressedData;  // packed data, when read
  // Length of the data descriptor met behind the packed data (bit 3): 16
  // with its signature, 12 without, 24 with 8-byte sizes, 0 when none was
  // read. Not on disk.
  uint32_t DataDescriptorLength = 0;
  // The sizes in 64 bits as read: the fields', a ZIP64 field's or a data
  // descriptor's. Not on disk.
  uint64_t WideCompressedSize = 0;
  uint64_t WideUncompressedSize = 0;

  void DecodeFixed(const uint8_t (&bytes)[FixedSize]);
  void EncodeFixed(uint8_t (&bytes)[FixedSize]) const;
  // Reads the fixed part; bytes beyond the end of the stream stay zero.
  // Returns the number of bytes that came.
  int32_t ReadFixed(rtl::TStream& stream);
  void WriteFixed(rtl::TStream& stream) const;
};

// Central directory file header.
struct TCentralDirectoryFile {
  static constexpr int32_t FixedSize = 46;

  uint32_t CentralFileHeaderSignature = 0;
  uint16_t VersionMadeBy = 0;
  uint16_t VersionNeededToExtract = 0;
  uint16_t GeneralPurposeBitFlag = 0;
  uint16_t CompressionMethod = 0;
  uint32_t LastModFileTimeDate = 0;
  uint32_t Crc32 = 0;
  uint32_t CompressedSize = 0;
  uint32_t UncompressedSize = 0;
  uint16_t FileNameLength = 0;
  uint16_t ExtraFieldLength = 0;
  uint16_t FileCommentLength = 0;
  uint16_t DiskNumberStart = 0;
  uint16_t InternalFileAttributes = 0;
  uint32_t ExternalFileAttributes = 0;
  uint32_t RelativeOffsetOfLocalHeader = 0;

  std::string FileName;
  std::string ExtraField;
  std::string FileComment;

  void DecodeFixed(const uint8_t (&bytes)[FixedSize]);
  void EncodeFixed(uint8_t (&bytes)[FixedSize]) const;
  int32_t ReadFixed(rtl::TStream& stream);
  void WriteFixed(rtl::TStream& stream) const;
  // Fixed part, then name, extra field and comment, each when not empty.
  void Write(rtl::TStream& stream) const;
};

// End of central directory record (the comment is kept apart).
struct TCentralDirectoryEnd {
  static constexpr int32_t FixedSize = 22;

  uint32_t EndOfCentralDirSignature = 0;
  uint16_t NumberOfThisDisk = 0;
  uint16_t NumberOfTheDiskWithTheStart = 0;
  uint16_t TotalNumberOfEntriesOnThisDisk = 0;
  uint16_t TotalNumberOfEntries = 0;
  uint32_t SizeOfTheCentralDirectory = 0;
  uint32_t OffsetOfStartOfCentralDirectory = 0;
  uint16_t ZipFileCommentLength = 0;

  void DecodeFixed(const uint8_t (&bytes)[FixedSize]);
  void EncodeFixed(uint8_t (&bytes)[FixedSize]) const;
  int32_t ReadFixed(rtl::TStream& stream);
  void WriteFixed(rtl::TStream& stream) const;
};

// DOS time/date value <-> date-time. The first raises rtl::EConvertError on
// an invalid date or time; the second gives 0 outside the years 1980..2107.
rtl::TDateTime DosDateTimeToDateTime(uint32_t timeDate);
uint32_t DateTimeToDosDateTime(rtl::TDateTime value);

// The name in archive form: forward slashes, no drive or UNC prefix.
std::string ToArchiveName(const std::string& name);
// ToArchiveName, then every "/" turned into the platform's path delimiter.
std::string ToLocalName(const std::string& name);

// The flags a new entry's name calls for: the UTF-8 flag (bit 11) for a
// name that is not plain ASCII and is valid UTF-8, else none.
uint16_t NameFlags(const std::string& name);
// The entry's name in our strings: a name stored without the UTF-8 flag is
// in the system's code page.
std::string DecodedName(const TCentralDirectoryFile& central);
// A new entry's name as stored: a UTF-8 name that the system's code page
// holds is stored in it, as names without the flag are read (Windows); any
// other as it is, with the flags NameFlags gives.
struct TStoredName {
  std::string Bytes;
  uint16_t Flags = 0;
};
TStoredName EncodeName(const std::string& name);

}  // namespace ovrazip
