// How an entry's packed data is encrypted, read from its central header:
// the traditional PKWARE scheme (flag bit 0 alone) or WinZip AES (method 99
// with its 0x9901 extra field). Internal to the component.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipRecords.h"
#include "format/ZipFormat.h"

namespace ovrazip {

// The traditional scheme's header before the packed data.
constexpr uint32_t kTraditionalHeaderLength = 12;
// WinZip AES: the salt and the password verifier before the data, the
// authentication code (HMAC-SHA1 cut to 10 bytes) after it.
constexpr uint32_t kAesVerifierLength = 2;
constexpr uint32_t kAesCodeLength = 10;
constexpr uint32_t AesKeyLength(uint8_t strength) { return 8u + 8u * strength; }
constexpr uint32_t AesSaltLength(uint8_t strength) { return 4u + 4u * strength; }

// Strong: PKWARE's strong encryption (flag bit 6), which is not read.
enum class TCipher { None, Traditional, Aes, Strong };
constexpr uint16_t kFlagStrongEncryption = 0x0040;

struct TEncryption {
  TCipher Cipher = TCipher::None;
  uint16_t Method = 0;  // of the packed bytes once decrypted
  // Traditional: what the header's last byte must decrypt to.
  uint8_t CheckByte = 0;
  // AES: kAesVendorAe1 or kAesVendorAe2, and the strength.
  uint16_t AesVersion = 0;
  uint8_t AesStrength = 0;

  // Bytes before and after the packed data that encryption adds.
  uint32_t HeaderLength() const;
  uint32_t TrailerLength() const { return Cipher == TCipher::Aes ? kAesCodeLength : 0; }
  // Packed data of that length has room for them.
  bool Fits(uint64_t packedLength) const {
    return packedLength >= uint64_t{HeaderLength()} + TrailerLength();
  }
  // The CRC-32 of the central header is the entry's: all but AE-2.
  bool HasCrc() const { return !(Cipher == TCipher::Aes && AesVersion == kAesVendorAe2); }
};

// False when the entry claims AES but its extra field is missing or holds
// values no writer gives: nothing says how to read it.
bool ReadEncryption(const TCentralDirectoryFile& central, TEncryption& encryption);

// The 0x9901 extra field, header and all, of data encrypted here: AE-2 at
// 256 bits, whose method before encryption was method.
std::string AesExtraField(uint16_t method);

}  // namespace ovrazip
