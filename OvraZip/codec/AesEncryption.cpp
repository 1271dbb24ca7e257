// WinZip AES encryption through libgcrypt: see codec/AesEncryption.h.
#include "codec/AesEncryption.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Secret.h"

namespace ovrazip {

namespace {

constexpr size_t kAesKeyLength = 32;
constexpr size_t kAesBlock = 16;
constexpr unsigned long kKeyIterations = 1000;

// libgcrypt's notes (on Windows, one about disk statistics as it gathers
// entropy) are no message of ours; what ends the process still shows.
void LogFatal(void*, int level, const char* format, va_list args) {
  if (level >= GCRY_LOG_FATAL) std::vfprintf(stderr, format, args);
}

// libgcrypt wants its version checked once before any other call.
void InitializeGcrypt() {
  static const bool initialized = [] {
    gcry_set_log_handler(LogFatal, nullptr);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)initialized;
}

void Check(gcry_error_t error, const char* what) {
  if (error != 0) throw rtl::Exception(std::string("Cannot ") + what + ": " + gcry_strerror(error));
}

}  // namespace

TAesSalt RandomAesSalt() {
  InitializeGcrypt();
  TAesSalt salt;
  gcry_randomize(salt.data(), salt.size(), GCRY_STRONG_RANDOM);
  return salt;
}

std::string AesExtraField(uint16_t method) {
  uint8_t field[kExtraHeaderLength + kExtraAesLength];
  Store16(field, kExtraAes);
  Store16(field + 2, kExtraAesLength);
  Store16(field + 4, kAesVendorAe2);
  field[6] = 'A';
  field[7] = 'E';
  field[8] = kAesStrength256;
  Store16(field + 9, method);
  return std::string(reinterpret_cast<const char*>(field), sizeof field);
}

TAesEncryptor::TAesEncryptor(const std::string& password, const TAesSalt& salt) {
  InitializeGcrypt();
  // The AES key, the HMAC key and the verifier, in that order.
  std::string keys(2 * kAesKeyLength + kAesVerifierLength, '\0');
  struct TWipeKeys {
    std::string& Keys;
    ~TWipeKeys() { rtl::Wipe(Keys); }
  } wipe{keys};
  Check(gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1,
                        salt.data(), salt.size(), kKeyIterations, keys.size(), keys.data()),
        "derive the encryption keys");
  Check(gcry_cipher_open(&FCipher, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_ECB, 0), "set up AES");
  Check(gcry_cipher_setkey(FCipher, keys.data(), kAesKeyLength), "set up AES");
  Check(gcry_md_open(&FMac, GCRY_MD_SHA1, GCRY_MD_FLAG_HMAC), "set up HMAC-SHA1");
  Check(gcry_md_setkey(FMac, keys.data() + kAesKeyLength, kAesKeyLength), "set up HMAC-SHA1");
  FHeader.assign(reinterpret_cast<const char*>(salt.data()), salt.size());
  FHeader.append(keys, 2 * kAesKeyLength, kAesVerifierLength);
}

TAesEncryptor::~TAesEncryptor() {
  // Both close calls wipe the key schedules.
  gcry_cipher_close(FCipher);
  gcry_md_close(FMac);
  rtl::Wipe(FHeader);  // the verifier comes of the keys
  volatile uint8_t* keystream = FKeystream.data();
  for (size_t i = 0; i < FKeystream.size(); ++i) keystream[i] = 0;
}

void TAesEncryptor::NextKeystream() {
  std::array<uint8_t, sizeof FKeystream> counters;
  for (size_t at = 0; at < counters.size(); at += kAesBlock) {
    for (uint8_t& byte : FCounter)
      if (++byte != 0) break;
    std::copy(FCounter.begin(), FCounter.end(), counters.begin() + static_cast<ptrdiff_t>(at));
  }
  Check(gcry_cipher_encrypt(FCipher, FKeystream.data(), FKeystream.size(), counters.data(),
                            counters.size()),
        "encrypt");
  FUsed = 0;
}

void TAesEncryptor::Encrypt(char* data, size_t size) {
  auto* bytes = reinterpret_cast<uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    if (FUsed == FKeystream.size()) NextKeystream();
    const size_t n = std::min(size - done, FKeystream.size() - FUsed);
    for (size_t i = 0; i < n; ++i) bytes[done + i] ^= FKeystream[FUsed + i];
    done += n;
    FUsed += n;
  }
  gcry_md_write(FMac, data, size);
}

std::string TAesEncryptor::Mac() {
  return std::string(reinterpret_cast<const char*>(gcry_md_read(FMac, GCRY_MD_SHA1)),
                     kAesMacLength);
}

int32_t TEncryptingStream::Read(void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: an encrypting stream cannot be read");
}

int32_t TEncryptingStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  FPiece.assign(static_cast<const char*>(buffer), static_cast<size_t>(count));
  FEncryptor.Encrypt(FPiece.data(), FPiece.size());
  FTarget.WriteBuffer(FPiece.data(), count);
  FWritten += count;
  return count;
}

int64_t TEncryptingStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  if ((origin == rtl::TSeekOrigin::soCurrent && offset == 0) ||
      (origin == rtl::TSeekOrigin::soBeginning && offset == FWritten))
    return FWritten;
  throw rtl::EStreamError("Invalid stream operation: an encrypting stream cannot seek");
}

void TEncryptingStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: an encrypting stream has no size to set");
}

}  // namespace ovrazip
