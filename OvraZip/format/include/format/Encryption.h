// How an entry's packed data is encrypted, read from its central header:
// the traditional PKWARE scheme (flag bit 0 alone) or WinZip AES (method 99
// with its 0x9901 extra field). Internal to the component.
#pragma once

#include <cstdint>

#include "OvraZip/ZipRecords.h"
#include "format/ZipFormat.h"

namespace ovrazip {

// The traditional scheme's header before the packed data.
constexpr uint32_t kTraditionalHeaderLength = 12;
// WinZip AES: the password verifier after the salt, the authentication
// code (HMAC-SHA1 cut to 10 bytes) after the data.
constexpr uint32_t kAesVerifierLength = 2;
constexpr uint32_t kAesCodeLength = 10;

// Strong: PKWARE's strong encryption (flag bit 6), which is not read.
enum class TCipher { None, Traditional, Aes, Strong };
constexpr uint16_t kFlagStrongEncryption = 0x0040;

struct TEncryption {
  TCipher Cipher = TCipher::None;
  uint16_t Method = 0;  // of the packed bytes once decrypted
  // Traditional: what the header's last byte must decrypt to.
  uint8_t CheckByte = 0;
  // AES: vendor version 1 (AE-1, with a CRC-32) or 2 (AE-2, none), and
  // strength 1, 2 or 3 for 128, 192 or 256-bit keys.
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
  bool HasCrc() const { return !(Cipher == TCipher::Aes && AesVersion == 2); }
  uint32_t AesKeyLength() const { return 8u + 8u * AesStrength; }
  uint32_t AesSaltLength() const { return 4u + 4u * AesStrength; }
};

// False when the entry claims AES but its extra field is missing or holds
// values no writer gives: nothing says how to read it.
bool ReadEncryption(const TCentralDirectoryFile& central, TEncryption& encryption);

}  // namespace ovrazip
