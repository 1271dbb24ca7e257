// Encrypted packed data, decrypted as it is read.
#include "codec/Decryption.h"

#include <gcrypt.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "format/Errors.h"
#include "format/ZipFormat.h"
#include "rtl/Secret.h"

namespace ovrazip {

namespace {

// libgcrypt is set up once, before its first use, without secure memory
// (which would need privileges): keys are wiped by hand instead.
void ReadyGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

// --- The traditional PKWARE scheme ---

class TTraditionalDecryptor : public TDecryptor {
 public:
  explicit TTraditionalDecryptor(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  ~TTraditionalDecryptor() override {
    volatile uint32_t* keys = FKeys.data();
    for (size_t i = 0; i < FKeys.size(); ++i) keys[i] = 0;
  }

  void Decrypt(uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) {
      const uint32_t k = (FKeys[2] | 2) & 0xFFFF;
      data[i] = static_cast<uint8_t>(data[i] ^ ((k * (k ^ 1)) >> 8));
      Update(data[i]);
    }
  }
  bool Authentic(const std::string&) override { return true; }

 private:
  static uint32_t CrcStep(uint32_t crc, uint8_t byte) {
    return static_cast<uint32_t>(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
  }
  void Update(uint8_t plain) {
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
  decryptor->Decrypt(header, sizeof header);
  if (header[kTraditionalHeaderLength - 1] != encryption.CheckByte) throw WrongPassword(name);
  return decryptor;
}

// --- WinZip AES ---

constexpr int kAesIterations = 1000;
constexpr size_t kAesBlock = 16;
// Counter blocks encrypted at once.
constexpr size_t kKeystreamBlocks = 256;
constexpr size_t kSha1Length = 20;

int AesAlgorithm(uint8_t strength) {
  return strength == 1   ? GCRY_CIPHER_AES128
         : strength == 2 ? GCRY_CIPHER_AES192
                         : GCRY_CIPHER_AES256;
}

// data ^= key, eight bytes at a time where it can.
void XorInto(uint8_t* data, const char* key, size_t size) {
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, data + i, 8);
    std::memcpy(&b, key + i, 8);
    a ^= b;
    std::memcpy(data + i, &a, 8);
  }
  for (; i < size; ++i) data[i] ^= static_cast<uint8_t>(key[i]);
}

// AES in counter mode as WinZip has it: a 128-bit little-endian counter
// from 1, built here over ECB since libgcrypt's own counter is big-endian.
// The HMAC is taken over the encrypted bytes.
class TAesDecryptor : public TDecryptor {
 public:
  // keys: the AES key, the HMAC key, each keyLength bytes.
  TAesDecryptor(const TEncryption& encryption, const std::string& keys) {
    const size_t length = encryption.AesKeyLength();
    if (gcry_cipher_open(&FCipher, AesAlgorithm(encryption.AesStrength), GCRY_CIPHER_MODE_ECB, 0) ||
        gcry_cipher_setkey(FCipher, keys.data(), length) ||
        gcry_mac_open(&FMac, GCRY_MAC_HMAC_SHA1, 0, nullptr) ||
        gcry_mac_setkey(FMac, keys.data() + length, length)) {
      gcry_cipher_close(FCipher);  // each takes a null handle
      gcry_mac_close(FMac);
      throw rtl::Exception("Cannot set up AES decryption");
    }
    FKeystream.resize(kAesBlock * kKeystreamBlocks);
    FUsed = FKeystream.size();
  }
  ~TAesDecryptor() override {
    gcry_cipher_close(FCipher);  // wipes the key schedule
    gcry_mac_close(FMac);
    rtl::Wipe(FKeystream);
  }

  void Decrypt(uint8_t* data, size_t size) override {
    gcry_mac_write(FMac, data, size);
    for (size_t done = 0; done < size;) {
      if (FUsed == FKeystream.size()) Refill();
      const size_t n = std::min(size - done, FKeystream.size() - FUsed);
      XorInto(data + done, FKeystream.data() + FUsed, n);
      done += n;
      FUsed += n;
    }
  }

  bool Authentic(const std::string& code) override {
    uint8_t mac[kSha1Length];
    size_t length = sizeof mac;
    if (gcry_mac_read(FMac, mac, &length) || code.size() != kAesCodeLength) return false;
    uint8_t differ = 0;
    for (size_t i = 0; i < kAesCodeLength; ++i) differ |= mac[i] ^ static_cast<uint8_t>(code[i]);
    return differ == 0;
  }

 private:
  void Refill() {
    for (size_t block = 0; block < kKeystreamBlocks; ++block) {
      ++FCounter;
      auto* bytes = reinterpret_cast<uint8_t*>(FKeystream.data() + block * kAesBlock);
      std::fill(bytes, bytes + kAesBlock, 0);
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(FCounter >> (8 * i));
    }
    gcry_cipher_encrypt(FCipher, FKeystream.data(), FKeystream.size(), nullptr, 0);
    FUsed = 0;
  }

  gcry_cipher_hd_t FCipher = nullptr;
  gcry_mac_hd_t FMac = nullptr;
  std::string FKeystream;
  size_t FUsed = 0;
  uint64_t FCounter = 0;
};

// The AES key, HMAC key and password verifier derived from password and
// salt, wiped when it goes.
struct TAesKeys {
  std::string Bytes;
  ~TAesKeys() { rtl::Wipe(Bytes); }
};

std::unique_ptr<TDecryptor> AesDecryptor(rtl::TStream& source, const TEncryption& encryption,
                                         const std::string& password, const std::string& name) {
  ReadyGcrypt();
  std::string salt(encryption.AesSaltLength(), '\0');
  source.ReadBuffer(salt.data(), static_cast<int32_t>(salt.size()));
  char verifier[kAesVerifierLength];
  source.ReadBuffer(verifier, sizeof verifier);
  TAesKeys keys;
  keys.Bytes.resize(2 * encryption.AesKeyLength() + kAesVerifierLength);
  if (gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt.data(),
                      salt.size(), kAesIterations, keys.Bytes.size(), keys.Bytes.data()))
    throw WrongPassword(name);
  if (keys.Bytes.compare(2 * encryption.AesKeyLength(), kAesVerifierLength, verifier,
                         kAesVerifierLength) != 0)
    throw WrongPassword(name);
  return std::make_unique<TAesDecryptor>(encryption, keys.Bytes);
}

}  // namespace

TDecryptedStream::TDecryptedStream(rtl::TStream& source, uint64_t sourceLength,
                                   const TEncryption& encryption, const std::string& password,
                                   const std::string& name)
    : FSource(source), FName(name), FTrailerLength(encryption.TrailerLength()) {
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
  const auto want = static_cast<int32_t>(std::min<uint64_t>(count, FLength - FPosition));
  if (want <= 0) return 0;
  const int32_t got = std::max(0, FSource.Read(buffer, want));
  FDecryptor->Decrypt(static_cast<uint8_t*>(buffer), static_cast<size_t>(got));
  FPosition += static_cast<uint64_t>(got);
  return got;
}

void TDecryptedStream::Finish() {
  if (FTrailerLength == 0) return;
  char rest[4096];
  while (Read(rest, sizeof rest) > 0) {
  }
  std::string code(FTrailerLength, '\0');
  if (FPosition != FLength || FSource.Read(code.data(), static_cast<int32_t>(code.size())) !=
                                  static_cast<int32_t>(code.size()))
    throw Damaged(FName);
  if (!FDecryptor->Authentic(code)) throw Damaged(FName);
}

int32_t TDecryptedStream::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: decrypted data cannot be written");
}

int64_t TDecryptedStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  const auto at = static_cast<int64_t>(FPosition);
  if ((origin == rtl::TSeekOrigin::soCurrent && offset == 0) ||
      (origin == rtl::TSeekOrigin::soBeginning && offset == at))
    return at;
  throw rtl::EStreamError("Invalid stream operation: decrypted data is read in order");
}

void TDecryptedStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: decrypted data has no size to set");
}

}  // namespace ovrazip
