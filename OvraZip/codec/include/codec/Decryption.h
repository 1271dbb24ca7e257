// The decryption stage in front of an encrypted entry's packed data: the
// traditional PKWARE scheme, and WinZip AES (AES in counter mode, the key
// from PBKDF2-HMAC-SHA1, an HMAC-SHA1 over the encrypted bytes) through
// libgcrypt. Key schedules live as long as the stream and are wiped with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "format/Encryption.h"
#include "rtl/Streams.h"

namespace ovrazip {

// One cipher's state, decrypting the bytes of one entry in order.
class TDecryptor {
 public:
  virtual ~TDecryptor() = default;
  // Decrypts size bytes in place.
  virtual void Decrypt(uint8_t* data, size_t size) = 0;
  // Whether the code that follows the data is the one the data gives.
  virtual bool Authentic(const std::string& code) = 0;
};

// Reads the packed bytes inside an encrypted entry's data, decrypted.
// Read-only and read in order; Position() counts the bytes given.
class TDecryptedStream : public rtl::TStream {
 public:
  // source: the entry's packed data from its start, sourceLength bytes.
  // Reads the encryption's header and checks password against it: raises
  // EZipWrongPassword when it fails, EZipDamaged when the data is too short
  // to hold the header and trailer.
  TDecryptedStream(rtl::TStream& source, uint64_t sourceLength, const TEncryption& encryption,
                   const std::string& password, const std::string& name);
  ~TDecryptedStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  // The packed bytes inside, without header and trailer.
  int64_t Size() override { return static_cast<int64_t>(FLength); }

  // Takes in what the codec left unread and checks the trailer's code:
  // raises EZipDamaged when the data is not what was encrypted.
  void Finish();

 private:
  rtl::TStream& FSource;
  std::string FName;
  uint64_t FLength = 0;
  uint64_t FPosition = 0;
  uint32_t FTrailerLength = 0;
  std::unique_ptr<TDecryptor> FDecryptor;
};

}  // namespace ovrazip
