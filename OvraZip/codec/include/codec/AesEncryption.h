// WinZip AES on write, AE-2 at 256 bits (AesEncryption.cpp): a random
// salt and the password verifier before the data, the code after it.
// Internal to the component.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/WinZipAes.h"
#include "format/Encryption.h"
#include "rtl/Streams.h"

namespace ovrazip {

constexpr size_t kAesSaltLength = AesSaltLength(kAesStrength256);
// What encryption adds to the data: the salt and verifier before, the code after.
constexpr uint64_t kAesOverhead = kAesSaltLength + kAesVerifierLength + kAesCodeLength;

using TAesSalt = std::array<uint8_t, kAesSaltLength>;

// A salt from the strong random generator.
TAesSalt RandomAesSalt();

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
  std::string Mac() { return FCipher->Code(); }

 private:
  std::string FHeader;
  std::optional<TAesCipher> FCipher;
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
