// WinZip AES encryption of new entries: see codec/AesEncryption.h.
#include "codec/AesEncryption.h"

#include <gcrypt.h>

#include "rtl/Exceptions.h"
#include "rtl/Secret.h"

namespace ovrazip {

TAesSalt RandomAesSalt() {
  // libgcrypt has to be initialised before its first use, so this must stay ahead of
  // gcry_randomize.
  ReadyGcrypt();
  TAesSalt salt;
  gcry_randomize(salt.data(), salt.size(), GCRY_STRONG_RANDOM);
  return salt;
}

// Derives the keys from password and salt, then builds the header in the order WinZip AES stores
// it: the salt, then the password verifier. A reader needs both before it can decrypt, so the salt
// must be new for each entry.
TAesEncryptor::TAesEncryptor(const std::string& password, const TAesSalt& salt) {
  TAesKeys keys(kAesStrength256);
  if (!keys.Derive(password, salt.data(), salt.size()))
    throw rtl::Exception("Cannot derive the encryption keys");
  FCipher.emplace(keys);
  FHeader.assign(reinterpret_cast<const char*>(salt.data()), salt.size());
  FHeader += keys.Verifier();
}

TAesEncryptor::~TAesEncryptor() {
  rtl::Wipe(FHeader);  // the verifier comes of the keys
}

void TAesEncryptor::Encrypt(char* data, size_t size) {
  FCipher->Encrypt(reinterpret_cast<uint8_t*>(data), size);
}

int32_t TEncryptingStream::Read(void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: an encrypting stream cannot be read");
}

int32_t TEncryptingStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Encryption works in place and the caller's buffer is const, so a copy is encrypted. FPiece is
  // a member so that its memory serves again for the next write.
  FPiece.assign(static_cast<const char*>(buffer), static_cast<size_t>(count));
  FEncryptor.Encrypt(FPiece.data(), FPiece.size());
  FTarget.WriteBuffer(FPiece.data(), count);
  // Counted after WriteBuffer, so a write that throws does not move the position Seek reports
  // from.
  FWritten += count;
  return count;
}

int64_t TEncryptingStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  return rtl::SeekInOrder(offset, origin, FWritten,
                          "Invalid stream operation: an encrypting stream cannot seek");
}

void TEncryptingStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: an encrypting stream has no size to set");
}

}  // namespace ovrazip
