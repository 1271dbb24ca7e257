// Encrypted packed data, decrypted as it is read.
#include "codec/Decryption.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "codec/WinZipAes.h"
#include "format/Errors.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

// --- The traditional PKWARE scheme ---

class TTraditionalDecryptor : public TDecryptor {
 public:
  // The password bytes go through the same key update as decrypted data, so both their values and
  // their order shape the keys.
  explicit TTraditionalDecryptor(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  ~TTraditionalDecryptor() override {
    // Through a volatile pointer the zeros are really written, though nothing reads the keys
    // afterwards.
    volatile uint32_t* keys = FKeys.data();
    for (size_t i = 0; i < FKeys.size(); ++i) keys[i] = 0;
  }

  void Decrypt(uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) {
      // With 16 bits in k the product fits in 32 bits. For FKeys[2] = 0x0100, k is 0x0102, the
      // product 0x10506, and the byte is XORed with 0x05.
      const uint32_t k = (FKeys[2] | 2) & 0xFFFF;
      data[i] = static_cast<uint8_t>(data[i] ^ ((k * (k ^ 1)) >> 8));
      // The keys move on by the decrypted byte, so data must pass through in order with nothing
      // skipped; it may be split between calls at any point.
      Update(data[i]);
    }
  }
  bool Authentic(const std::string&) override { return true; }

 private:
  static uint32_t CrcStep(uint32_t crc, uint8_t byte) {
    return static_cast<uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
  }
  void Update(uint8_t plain) {
    // The order matters: each key is fed from the new value of the one before it. The arithmetic
    // wraps modulo 2^32 by design of the unsigned type.
    FKeys[0] = CrcStep(FKeys[0], plain);
    FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFF)) * 134775813 + 1;
    FKeys[2] = CrcStep(FKeys[2], static_cast<uint8_t>(FKeys[1] >> 24));
  }

  std::array<uint32_t, 3> FKeys{0x12345678, 0x23456789, 0x34567890};
};

std::unique_ptr<TDecryptor> TraditionalDecryptor(rtl::TStream& source,
                                                 const TEncryption& encryption,
                                                 const std::string& password,
                                                 const std::string& name) {
  auto decryptor = std::make_unique<TTraditionalDecryptor>(password);
  uint8_t header[kTraditionalHeaderLength];
  source.ReadBuffer(header, sizeof header);
  // Decrypting the header also brings the keys to the state the first data byte needs.
  decryptor->Decrypt(header, sizeof header);
  // A mismatch proves the password wrong; a match of one byte does not prove it right.
  if (header[kTraditionalHeaderLength - 1] != encryption.CheckByte) throw WrongPassword(name);
  return decryptor;
}

// --- WinZip AES ---

class TAesDecryptor : public TDecryptor {
 public:
  explicit TAesDecryptor(const TAesKeys& keys) : FCipher(keys) {}

  void Decrypt(uint8_t* data, size_t size) override { FCipher.Decrypt(data, size); }

  bool Authentic(const std::string& code) override {
    // The code covers the encrypted bytes given to Decrypt so far, so it can be compared only once
    // all of them have passed through.
    const std::string mac = FCipher.Code();
    if (code.size() != mac.size()) return false;
    uint8_t differ = 0;  // in the same time wherever they differ
    for (size_t i = 0; i < mac.size(); ++i) differ |= static_cast<uint8_t>(mac[i] ^ code[i]);
    return differ == 0;
  }

 private:
  TAesCipher FCipher;
};

std::unique_ptr<TDecryptor> AesDecryptor(rtl::TStream& source, const TEncryption& encryption,
                                         const std::string& password, const std::string& name) {
  // Salt and verifier are read in the order they are stored, which leaves the source at the first
  // encrypted byte.
  std::string salt(AesSaltLength(encryption.AesStrength), '\0');
  source.ReadBuffer(salt.data(), static_cast<int32_t>(salt.size()));
  std::string verifier(kAesVerifierLength, '\0');
  source.ReadBuffer(verifier.data(), static_cast<int32_t>(verifier.size()));
  TAesKeys keys(encryption.AesStrength);
  // The verifier is derived together with the keys, so a wrong password is normally found before
  // any data is decrypted.
  if (!keys.Derive(password, salt.data(), salt.size()) || keys.Verifier() != verifier)
    throw WrongPassword(name);
  return std::make_unique<TAesDecryptor>(keys);
}

}  // namespace

TDecryptedStream::TDecryptedStream(rtl::TStream& source, uint64_t sourceLength,
                                   const TEncryption& encryption, const std::string& password,
                                   const std::string& name)
    : FSource(source), FName(name), FTrailerLength(encryption.TrailerLength()) {
  // Tested before the subtraction below, which is unsigned and would wrap round for a source
  // shorter than its header and trailer.
  if (!encryption.Fits(sourceLength)) throw Damaged(name);
  FLength = sourceLength - encryption.HeaderLength() - FTrailerLength;
  try {
    FDecryptor = encryption.Cipher == TCipher::Aes
                     ? AesDecryptor(source, encryption, password, name)
                     : TraditionalDecryptor(source, encryption, password, name);
  } catch (const rtl::EReadError&) {
    throw Damaged(name);
  }
}

TDecryptedStream::~TDecryptedStream() = default;

int32_t TDecryptedStream::Read(void* buffer, int32_t count) {
  // Stops short of the trailer: with FLength 100, FPosition 90 and count 64, 10 bytes are read.
  const auto want = static_cast<int32_t>(std::min<uint64_t>(count, FLength - FPosition));
  if (want <= 0) return 0;
  const int32_t got = std::max(0, FSource.Read(buffer, want));
  // Just the bytes that arrived are decrypted, which keeps the cipher in step with FPosition after
  // a short read.
  FDecryptor->Decrypt(static_cast<uint8_t*>(buffer), static_cast<size_t>(got));
  FPosition += static_cast<uint64_t>(got);
  return got;
}

void TDecryptedStream::Finish() {
  if (FTrailerLength == 0) return;
  char rest[4096];
  // Reads what the caller left unread: the code covers all the encrypted data, and the trailer
  // comes right after it.
  while (Read(rest, sizeof rest) > 0) {
  }
  std::string code(FTrailerLength, '\0');
  // The position is compared first, so the trailer is read only when all the data before it was
  // there.
  if (FPosition != FLength || FSource.Read(code.data(), static_cast<int32_t>(code.size())) !=
                                  static_cast<int32_t>(code.size()))
    throw Damaged(FName);
  if (!FDecryptor->Authentic(code)) throw Damaged(FName);
}

int32_t TDecryptedStream::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: decrypted data cannot be written");
}

int64_t TDecryptedStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  return rtl::SeekInOrder(offset, origin, static_cast<int64_t>(FPosition),
                          "Invalid stream operation: decrypted data is read in order");
}

void TDecryptedStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: decrypted data has no size to set");
}

}  // namespace ovrazip
