#include "format/Encryption.h"

#include "format/Records.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

constexpr uint32_t kAesFieldLength = 7;

// The header's check byte: the CRC's high byte, or, where the CRC follows
// in a data descriptor, the high byte of the DOS time.
uint8_t CheckByteOf(const TCentralDirectoryFile& central) {
  if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    return static_cast<uint8_t>(central.LastModFileTimeDate >> 8);
  return static_cast<uint8_t>(central.Crc32 >> 24);
}

bool ReadAesField(const TCentralDirectoryFile& central, TEncryption& encryption) {
  std::string field;
  if (!FindExtraField(central.ExtraField, kExtraAes, field) || field.size() < kAesFieldLength)
    return false;
  const auto* p = reinterpret_cast<const uint8_t*>(field.data());
  encryption.AesVersion = Load16(p);
  encryption.AesStrength = p[4];
  encryption.Method = Load16(p + 5);
  return (encryption.AesVersion == 1 || encryption.AesVersion == 2) && p[2] == 'A' && p[3] == 'E' &&
         encryption.AesStrength >= 1 && encryption.AesStrength <= 3;
}

}  // namespace

uint32_t TEncryption::HeaderLength() const {
  if (Cipher == TCipher::Traditional) return kTraditionalHeaderLength;
  if (Cipher == TCipher::Aes) return AesSaltLength() + kAesVerifierLength;
  return 0;
}

bool ReadEncryption(const TCentralDirectoryFile& central, TEncryption& encryption) {
  encryption = TEncryption();
  encryption.Method = central.CompressionMethod;
  if ((central.GeneralPurposeBitFlag & kFlagEncrypted) == 0) return true;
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

}  // namespace ovrazip
