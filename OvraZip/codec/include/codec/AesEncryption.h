// WinZip AES on write, AE-2 at 256 bits (AesEncryption.cpp): keys derived
// from the password and a salt by PBKDF2-HMAC-SHA1, the data encrypted by
// AES in counter mode (a little-endian counter from 1), and an HMAC-SHA1 of
// the encrypted bytes after them. Internal to the component.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "rtl/Streams.h"

struct gcry_cipher_handle;
struct gcry_md_handle;

namespace ovrazip {

constexpr size_t kAesSaltLength = 16;  // for 256-bit keys
constexpr size_t kAesVerifierLength = 2;
constexpr size_t kAesMacLength = 10;
// What encryption adds to the data: the salt and verifier before, the MAC after.
constexpr uint64_t kAesOverhead = kAesSaltLength + kAesVerifierLength + kAesMacLength;
constexpr uint8_t kAesStrength256 = 3;
constexpr uint16_t kAesVendorAe2 = 2;

using TAesSalt = std::array<uint8_t, kAesSaltLength>;

// A salt from the strong random generator.
TAesSalt RandomAesSalt();

// The 0x9901 extra field of data encrypted here, whose method before
// encryption was method.
std::string AesExtraField(uint16_t method);

// Encrypts one entry's data; its keys are wiped when it goes.
class TAesEncryptor {
 public:
  TAesEncryptor(const std::string& password, const TAesSalt& salt);
  ~TAesEncryptor();
  TAesEncryptor(const TAesEncryptor&) = delete;
  TAesEncryptor& operator=(const TAesEncryptor&) = delete;

  // The salt and password verifier, which go before the data.
  std::string Header() const { return FHeader; }
  // Encrypts the next size bytes of the data in place.
  void Encrypt(char* data, size_t size);
  // The authentication code, which goes after the data.
  std::string Mac();

 private:
  void NextKeystream();

  gcry_cipher_handle* FCipher = nullptr;
  gcry_md_handle* FMac = nullptr;
  std::string FHeader;
  std::array<uint8_t, 16> FCounter{};
  std::array<uint8_t, 1024> FKeystream{};
  size_t FUsed = 1024;
};

// Writes encrypted to target what is written to it (write only).
class TEncryptingStream : public rtl::TStream {
 public:
  TEncryptingStream(rtl::TStream& target, TAesEncryptor& encryptor)
      : FTarget(target), FEncryptor(encryptor) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 private:
  rtl::TStream& FTarget;
  TAesEncryptor& FEncryptor;
  std::string FPiece;
  int64_t FWritten = 0;
};

}  // namespace ovrazip
