// The numbers of the ZIP format, each once: signatures, methods, flag bits,
// attributes, limits, the end-record probe, little-endian fields and the
// CRC-32. Internal to the component; the record layouts and their fixed
// sizes (FixedSize) are in ZipRecords.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ovrazip {

// Record signatures: "PK" and two bytes, little-endian.
constexpr uint32_t LocalFileHeaderSignature = 0x04034B50;
constexpr uint32_t CentralFileHeaderSignature = 0x02014B50;
constexpr uint32_t EndOfCentralDirSignature = 0x06054B50;
constexpr uint32_t DataDescriptorSignature = 0x08074B50;
constexpr uint8_t kSignatureFirstByte = 0x50;  // 'P'

// ZIP64: the locator lies just before the ordinary end record, whose
// 32-bit fields then may hold this marker in place of their values.
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr int64_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64Marker = 0xFFFFFFFF;

// The data descriptor behind packed data: crc-32 and both sizes, without
// signature, with it, and with it and 8-byte (ZIP64) sizes.
constexpr uint32_t kBareDescriptorLength = 12;
constexpr uint32_t kSignedDescriptorLength = 16;
constexpr uint32_t kWideDescriptorLength = 24;

// "Version made by" and "needed to extract" of what we write: 2.0.
constexpr uint16_t kVersion20 = 20;
// The host byte of "version made by" for NTFS (10), whose attributes take
// the DOS form. Info-ZIP's unzip reads a name from host 0 (FAT) as OEM code
// page text even with the UTF-8 flag set, so a UTF-8 name is written as from
// NTFS.
constexpr uint16_t kMadeOnNtfs = 10 << 8;
// Host Unix (3): the high 16 bits of the external attributes hold st_mode.
constexpr uint16_t kHostUnix = 3;
constexpr uint16_t kMadeOnUnix = kHostUnix << 8;

// st_mode as Unix hosts store it: the file type and the permission bits.
constexpr uint32_t kUnixTypeMask = 0170000;
constexpr uint32_t kUnixRegular = 0100000;
constexpr uint32_t kUnixFolder = 0040000;
constexpr uint32_t kUnixLink = 0120000;
constexpr uint32_t kUnixPermissions = 0777;  // rwxrwxrwx, no setuid, setgid or sticky bit

// Extra fields: a 2-byte id and a 2-byte length before each one's data.
constexpr uint32_t kExtraHeaderLength = 4;
// Extended timestamp ("UT"): a flag byte, then signed 32-bit UTC seconds
// for each time its flags name, modification time (bit 0) first.
constexpr uint16_t kExtraExtendedTime = 0x5455;
constexpr uint8_t kExtendedTimeModified = 0x01;
// NTFS: 4 reserved bytes, then tagged attributes; tag 1 holds the
// modification, access and creation times in 100 ns since 1601, UTC.
constexpr uint16_t kExtraNtfs = 0x000A;
constexpr uint16_t kNtfsTimesTag = 0x0001;
constexpr uint32_t kNtfsTimesLength = 24;
constexpr int64_t kNtfsTicksTo1970 = 116444736000000000;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kMethodDeflate64 = 9;
constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;

// The methods the component reads and writes where its build has their
// codecs: the word the tool takes, the name it gives and the version needed
// to extract what it writes.
struct TMethodFacts {
  uint16_t Number;
  const char* Word;
  const char* Name;
  uint16_t VersionNeeded;
};
inline constexpr TMethodFacts kMethods[] = {
    {kMethodStored, "store", "stored", 10}, {kMethodDeflated, "deflate", "deflate", 20},
    {kMethodBzip2, "bzip2", "bzip2", 46},   {kMethodLzma, "lzma", "LZMA", 63},
    {kMethodZstd, "zstd", "Zstandard", 63}, {kMethodXz, "xz", "xz", 63},
};
// The facts of a method number; null for one not in the table.
inline const TMethodFacts* FindMethod(uint16_t number) {
  for (const TMethodFacts& facts : kMethods)
    if (facts.Number == number) return &facts;
  return nullptr;
}
inline const TMethodFacts* FindMethodWord(std::string_view word) {
  for (const TMethodFacts& facts : kMethods)
    if (word == facts.Word) return &facts;
  return nullptr;
}
// WinZip AES: the data encrypted, its actual method in the 0x9901 extra
// field (vendor version, "AE", strength, method: 7 bytes); version 5.1.
constexpr uint16_t kMethodAes = 99;
constexpr uint16_t kExtraAes = 0x9901;
constexpr uint16_t kExtraAesLength = 7;
// Vendor versions: AE-1 keeps the CRC-32, AE-2 has none. Strength 1, 2, 3:
// 128, 192, 256-bit keys.
constexpr uint16_t kAesVendorAe1 = 1;
constexpr uint16_t kAesVendorAe2 = 2;
constexpr uint8_t kAesStrength128 = 1;
constexpr uint8_t kAesStrength256 = 3;
constexpr uint16_t kVersion51 = 51;

// General purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
// Bits 1 and 2, the deflate option: 0 normal, 2 maximum, 4 fast, 6 super fast.
constexpr uint16_t kFlagLevelBits = 0x0006;
constexpr uint16_t kFlagLevelMaximum = 0x0002;
constexpr uint16_t kFlagLevelFast = 0x0004;
// Bit 1 of an LZMA entry: its data ends with an end-of-stream marker.
constexpr uint16_t kFlagLzmaEndMarker = 0x0002;
// Crc-32 and sizes are zero in the local header and follow the packed data
// in a data descriptor; the central header has them.
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8Name = 0x0800;

// DOS attributes in the low byte of the external attributes.
constexpr uint32_t kAttrFolder = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

// Lengths and counts are 16-bit fields.
constexpr uint32_t kMaxField16 = 0xFFFF;

// The largest piece read, written or summed at once.
constexpr int32_t kLargestPiece = 1 << 30;

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline bool IsSignature(const uint8_t* p, uint32_t signature) { return Load32(p) == signature; }

// The ZIP CRC-32 of size bytes, continuing from crc (0 to start).
uint32_t Crc32(const void* data, size_t size, uint32_t crc = 0);

}  // namespace ovrazip
