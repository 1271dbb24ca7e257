/*
 * Works out from a central header how an entry is encrypted, and builds the extra field that marks
 * an entry as AES-encrypted. ReadEncryption starts from a blank result and decides by the flag
 * bits first, then by the method. For AES the method in the header is only a marker, so the real
 * one is taken from the extra field. HeaderLength relies on the cipher and strength found this
 * way.
 */
#include "format/Encryption.h"

#include "format/Records.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

// Vendor ID of the 0x9901 field: "AE".
constexpr uint8_t kAesVendorId[2] = {'A', 'E'};

// The header's check byte: the CRC's high byte, or, where the CRC follows
// in a data descriptor, the high byte of the DOS time.
uint8_t CheckByteOf(const TCentralDirectoryFile& central) {
  // The time is the low half of the combined value: 0x5A2163C4 shifted by 8 and cut to a byte
  // gives 0x63.
  if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    return static_cast<uint8_t>(central.LastModFileTimeDate >> 8);
  return static_cast<uint8_t>(central.Crc32 >> 24);
}

bool ReadAesField(const TCentralDirectoryFile& central, TEncryption& encryption) {
  std::string field;
  if (!FindExtraField(central.ExtraField, kExtraAes, field) || field.size() < kExtraAesLength)
    return false;
  const auto* p = reinterpret_cast<const uint8_t*>(field.data());
  encryption.AesVersion = Load16(p);
  encryption.AesStrength = p[4];
  encryption.Method = Load16(p + 5);
  // The results are filled in before this check, so they mean nothing when it fails.
  return (encryption.AesVersion == kAesVendorAe1 || encryption.AesVersion == kAesVendorAe2) &&
         p[2] == kAesVendorId[0] && p[3] == kAesVendorId[1] &&
         encryption.AesStrength >= kAesStrength128 && encryption.AesStrength <= kAesStrength256;
}

}  // namespace

uint32_t TEncryption::HeaderLength() const {
  if (Cipher == TCipher::Traditional) return kTraditionalHeaderLength;
  if (Cipher == TCipher::Aes) return AesSaltLength(AesStrength) + kAesVerifierLength;
  return 0;
}

bool ReadEncryption(const TCentralDirectoryFile& central, TEncryption& encryption) {
  encryption = TEncryption();
  encryption.Method = central.CompressionMethod;
  if ((central.GeneralPurposeBitFlag & kFlagEncrypted) == 0) return true;
  // Tested before the AES method, so an entry with both marks counts as Strong.
  if ((central.GeneralPurposeBitFlag & kFlagStrongEncryption) != 0) {
    encryption.Cipher = TCipher::Strong;
    return true;
  }
  if (central.CompressionMethod == kMethodAes) {
    encryption.Cipher = TCipher::Aes;
    return ReadAesField(central, encryption);
  }
  encryption.Cipher = TCipher::Traditional;
  encryption.CheckByte = CheckByteOf(central);
  return true;
}

// Gives the whole block, its id and length included, with the real method in the last two bytes.
std::string AesExtraField(uint16_t method) {
  uint8_t field[kExtraHeaderLength + kExtraAesLength];
  Store16(field, kExtraAes);
  Store16(field + 2, kExtraAesLength);
  Store16(field + 4, kAesVendorAe2);
  field[6] = kAesVendorId[0];
  field[7] = kAesVendorId[1];
  field[8] = kAesStrength256;
  Store16(field + 9, method);
  return std::string(reinterpret_cast<const char*>(field), sizeof field);
}

}  // namespace ovrazip
