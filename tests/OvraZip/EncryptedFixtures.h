// Encrypted entries made in the tests, for reading: the traditional PKWARE
// scheme and WinZip AES (AE-1, AE-2) at each strength, built with libgcrypt
// from a plain entry of the ZIP builder.
#pragma once

#include <gcrypt.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/support/ZipBuilder.h"

namespace encryptedfixtures {

using zipbuilder::TDescriptor;
using zipbuilder::TEntry;

// The traditional scheme's three keys, as a writer runs them.
struct TTraditionalKeys {
  // The scheme's fixed start values. The constructor mixes the password in, and Encrypt or Decrypt
  // then moves the keys on, so each run over an entry needs a fresh object.
  uint32_t K[3] = {0x12345678, 0x23456789, 0x34567890};
  explicit TTraditionalKeys(const std::string& password) {
    for (const char c : password) Update(static_cast<uint8_t>(c));
  }
  static uint32_t Step(uint32_t crc, uint8_t b) {
    return static_cast<uint32_t>(get_crc_table()[(crc ^ b) & 0xFF]) ^ (crc >> 8);
  }
  // Takes the plain byte on both sides, or the reader's and writer's keys drift apart. The order
  // counts: K[1] uses the new K[0], K[2] the new K[1].
  void Update(uint8_t plain) {
    K[0] = Step(K[0], plain);
    K[1] = (K[1] + (K[0] & 0xFF)) * 134775813 + 1;
    K[2] = Step(K[2], static_cast<uint8_t>(K[1] >> 24));
  }
  // Reads the keys without moving them. With K[2] at 0x34567890, t is 0x7892, the product with
  // 0x7893 is 952740822, and its second-lowest byte gives the mask 0xAB.
  uint8_t Mask() const {
    const uint32_t t = (K[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
  }
  std::string Encrypt(const std::string& plain) {
    std::string out = plain;
    for (char& c : out) {
      const auto p = static_cast<uint8_t>(c);
      c = static_cast<char>(p ^ Mask());
      Update(p);
    }
    return out;
  }
  std::string Decrypt(const std::string& cipher) {
    std::string out = cipher;
    for (char& c : out) {
      c = static_cast<char>(static_cast<uint8_t>(c) ^ Mask());
      Update(static_cast<uint8_t>(c));
    }
    return out;
  }
};

// The byte a reader checks: the CRC's high byte, or the time's with a
// data descriptor.
inline uint8_t CheckByte(const TEntry& e) {
  // The high byte of the time, which is the low half of TimeDate: 10:20:30 is 0x528F and gives
  // 0x52.
  if (e.Descriptor != TDescriptor::None) return static_cast<uint8_t>(e.TimeDate >> 8);
  return static_cast<uint8_t>(zipbuilder::Crc(e.Plain) >> 24);
}

inline TEntry Traditional(TEntry e, const std::string& password) {
  // Eleven fixed bytes and the check byte make the 12-byte header. It is encrypted in one run with
  // the data, whose keys go on from it.
  std::string header = "0123456789A";
  header += static_cast<char>(CheckByte(e));
  e.Packed = TTraditionalKeys(password).Encrypt(header + e.Packed);
  e.Flags |= 1;
  return e;
}

// The entry encrypted with another password that reader passes the check
// byte of: one password in 256 does, and yields garbage.
inline TEntry TraditionalPassing(const TEntry& e, const std::string& reader) {
  // Ends at the first match, after some 256 tries on average. Only the header is decrypted, where
  // byte 11 is the check byte.
  for (int i = 0;; ++i) {
    TEntry encrypted = Traditional(e, "writer" + std::to_string(i));
    if (TTraditionalKeys(reader).Decrypt(encrypted.Packed.substr(0, 12))[11] ==
        static_cast<char>(CheckByte(e)))
      return encrypted;
  }
}

inline void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// WinZip AES at strength 1, 2 or 3, vendor version 1 or 2.
inline TEntry Aes(TEntry e, const std::string& password, uint8_t strength, uint16_t version) {
  gcry_check_version(nullptr);
  // Strength 1 gives a 16-byte key and an 8-byte salt, strength 3 gives 32 and 16, which uses up
  // the fixed salt text.
  const size_t keyLength = 8 + 8 * strength, saltLength = 4 + 4 * strength;
  const std::string salt = std::string("saltsaltsaltsalt").substr(0, saltLength);
  // Encryption key, MAC key and a 2-byte password verifier, in that order: 66 bytes at strength 3.
  std::string keys(2 * keyLength + 2, '\0');
  Require(!gcry_kdf_derive(password.data(), password.size(), GCRY_KDF_PBKDF2, GCRY_MD_SHA1,
                           salt.data(), salt.size(), 1000, keys.size(), keys.data()),
          "PBKDF2");
  const int algorithm = strength == 1   ? GCRY_CIPHER_AES128
                        : strength == 2 ? GCRY_CIPHER_AES192
                                        : GCRY_CIPHER_AES256;
  gcry_cipher_hd_t cipher;
  Require(!gcry_cipher_open(&cipher, algorithm, GCRY_CIPHER_MODE_ECB, 0) &&
              !gcry_cipher_setkey(cipher, keys.data(), keyLength),
          "AES");
  std::string data = e.Packed;
  // Counter mode by hand over ECB: WinZip counts from 1 with the low byte first, while libgcrypt's
  // own counter mode counts big-endian. A short last block uses part of the key stream, so the
  // length stays.
  for (size_t at = 0; at < data.size(); at += 16) {
    unsigned char block[16] = {};
    const uint64_t counter = at / 16 + 1;
    for (int i = 0; i < 8; ++i) block[i] = static_cast<unsigned char>(counter >> (8 * i));
    gcry_cipher_encrypt(cipher, block, 16, nullptr, 0);
    for (size_t i = 0; i < 16 && at + i < data.size(); ++i)
      data[at + i] = static_cast<char>(data[at + i] ^ block[i]);
  }
  gcry_cipher_close(cipher);
  gcry_mac_hd_t mac;
  unsigned char code[20];
  size_t codeLength = sizeof code;
  Require(!gcry_mac_open(&mac, GCRY_MAC_HMAC_SHA1, 0, nullptr) &&
              !gcry_mac_setkey(mac, keys.data() + keyLength, keyLength) &&
              !gcry_mac_write(mac, data.data(), data.size()) &&
              !gcry_mac_read(mac, code, &codeLength),
          "HMAC");
  gcry_mac_close(mac);
  std::string field;
  zipbuilder::Put16(field, 0x9901);
  // Seven bytes follow: version 2, "AE" 2, strength 1, method 2.
  zipbuilder::Put16(field, 7);
  zipbuilder::Put16(field, version);
  field += "AE";
  field += static_cast<char>(strength);
  // The real compression method, saved here before 99 takes its place in the header.
  zipbuilder::Put16(field, e.Method);
  e.Packed = salt + keys.substr(2 * keyLength, 2) + data +
             std::string(reinterpret_cast<const char*>(code), 10);
  e.LocalExtra += field;
  e.CentralExtra += field;
  if (version == 2) e.Crc32 = 0;
  e.Method = 99;
  e.Flags |= 1;
  return e;
}

}  // namespace encryptedfixtures
