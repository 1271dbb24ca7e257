// WinZip AES through libgcrypt, both ways (WinZipAes.cpp): the keys derived
// from the password and the salt by PBKDF2-HMAC-SHA1, AES in counter mode
// with a little-endian counter from 1, and an HMAC-SHA1 over the encrypted
// bytes. Internal to the component.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct gcry_cipher_handle;
struct gcry_mac_handle;

namespace ovrazip {

// libgcrypt set up for the process, once, before its first use.
void ReadyGcrypt();

// The AES key, the HMAC key and the password verifier of one entry, in
// that order; wiped when it goes.
class TAesKeys {
 public:
  explicit TAesKeys(uint8_t strength);
  ~TAesKeys();
  TAesKeys(const TAesKeys&) = delete;
  TAesKeys& operator=(const TAesKeys&) = delete;

  // False when libgcrypt cannot derive them.
  bool Derive(const std::string& password, const void* salt, size_t saltLength);

  uint8_t Strength() const { return FStrength; }
  const char* AesKey() const { return FBytes.data(); }
  const char* MacKey() const { return FBytes.data() + FKeyLength; }
  // What the verifier after the salt must be.
  std::string Verifier() const;

 private:
  uint8_t FStrength;
  size_t FKeyLength;
  std::string FBytes;
};

// One entry's data, encrypted or decrypted in order, and its code.
class TAesCipher {
 public:
  // Raises rtl::Exception when libgcrypt cannot take the keys.
  explicit TAesCipher(const TAesKeys& keys);
  ~TAesCipher();
  TAesCipher(const TAesCipher&) = delete;
  TAesCipher& operator=(const TAesCipher&) = delete;

  // In place, the next size bytes.
  void Encrypt(uint8_t* data, size_t size);
  void Decrypt(uint8_t* data, size_t size);
  // The authentication code of what went through so far.
  std::string Code();

 private:
  void ApplyKeystream(uint8_t* data, size_t size);
  void NextKeystream();

  gcry_cipher_handle* FCipher = nullptr;
  gcry_mac_handle* FMac = nullptr;
  std::string FKeystream;
  size_t FUsed = 0;
  uint64_t FCounter = 0;
};

}  // namespace ovrazip
