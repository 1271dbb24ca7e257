// WinZip AES, both ways: see codec/WinZipAes.h.
#include "codec/WinZipAes.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "format/Encryption.h"
#include "rtl/Exceptions.h"
#include "rtl/Secret.h"

namespace ovrazip {

namespace {

constexpr unsigned long kKeyIterations = 1000;
constexpr size_t kAesBlock = 16;
// Counter blocks encrypted at once.
constexpr size_t kKeystreamBlocks = 256;
constexpr size_t kSha1Length = 20;

// libgcrypt's notes (on Windows, one about disk statistics as it gathers
// entropy) are no message of ours; what ends the process still shows.
void LogFatal(void*, int level, const char* format, va_list args) {
  if (level >= GCRY_LOG_FATAL) std::vfprintf(stderr, format, args);
}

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

}  // namespace

// Without secure memory, which would need privileges: keys are wiped by
// hand instead.
void ReadyGcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    gcry_set_log_handler(LogFatal, nullptr);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

TAesKeys::TAesKeys(uint8_t strength)
    : FStrength(strength),
      FKeyLength(AesKeyLength(strength)),
      FBytes(2 * FKeyLength + kAesVerifierLength, '\0') {}

TAesKeys::~TAesKeys() { rtl::Wipe(FBytes); }

bool TAesKeys::Derive(const std::string& password, const void* salt, size_t saltLength) {
  ReadyGcrypt();
  return gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1, salt,
                         saltLength, kKeyIterations, FBytes.size(), FBytes.data()) == 0;
}

std::string TAesKeys::Verifier() const { return FBytes.substr(2 * FKeyLength); }

// Over ECB: libgcrypt's own counter mode counts big-endian.
TAesCipher::TAesCipher(const TAesKeys& keys) {
  const size_t length = AesKeyLength(keys.Strength());
  if (gcry_cipher_open(&FCipher, AesAlgorithm(keys.Strength()), GCRY_CIPHER_MODE_ECB, 0) ||
      gcry_cipher_setkey(FCipher, keys.AesKey(), length) ||
      gcry_mac_open(&FMac, GCRY_MAC_HMAC_SHA1, 0, nullptr) ||
      gcry_mac_setkey(FMac, keys.MacKey(), length)) {
    gcry_cipher_close(FCipher);  // each takes a null handle
    gcry_mac_close(FMac);
    throw rtl::Exception("Cannot set up AES");
  }
  FKeystream.resize(kAesBlock * kKeystreamBlocks);
  FUsed = FKeystream.size();
}

TAesCipher::~TAesCipher() {
  gcry_cipher_close(FCipher);  // wipes the key schedule
  gcry_mac_close(FMac);
  rtl::Wipe(FKeystream);
}

// The code is taken over the encrypted bytes.
void TAesCipher::Encrypt(uint8_t* data, size_t size) {
  ApplyKeystream(data, size);
  gcry_mac_write(FMac, data, size);
}

void TAesCipher::Decrypt(uint8_t* data, size_t size) {
  gcry_mac_write(FMac, data, size);
  ApplyKeystream(data, size);
}

std::string TAesCipher::Code() {
  char mac[kSha1Length];
  size_t length = sizeof mac;
  if (gcry_mac_read(FMac, mac, &length) != 0) throw rtl::Exception("Cannot read the AES code");
  return std::string(mac, kAesCodeLength);
}

void TAesCipher::ApplyKeystream(uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    if (FUsed == FKeystream.size()) NextKeystream();
    const size_t n = std::min(size - done, FKeystream.size() - FUsed);
    XorInto(data + done, FKeystream.data() + FUsed, n);
    done += n;
    FUsed += n;
  }
}

void TAesCipher::NextKeystream() {
  for (size_t block = 0; block < kKeystreamBlocks; ++block) {
    ++FCounter;
    auto* bytes = reinterpret_cast<uint8_t*>(FKeystream.data() + block * kAesBlock);
    std::fill(bytes, bytes + kAesBlock, 0);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(FCounter >> (8 * i));
  }
  if (gcry_cipher_encrypt(FCipher, FKeystream.data(), FKeystream.size(), nullptr, 0) != 0)
    throw rtl::Exception("Cannot run AES");
  FUsed = 0;
}

}  // namespace ovrazip
