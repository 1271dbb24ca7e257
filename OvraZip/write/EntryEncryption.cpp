// Encrypting new entries: see write/EntryEncryption.h.
#include "write/EntryEncryption.h"

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipErrors.h"
#include "archive/ArchiveState.h"
#include "codec/AesEncryption.h"
#include "format/Encryption.h"
#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

// A salt source set on the state takes the place of the random salt and must fill all of the salt.
TAesSalt NewSalt(TOvraZip& zip) {
  const auto& source = zip.State().SaltSource();
  if (!source) return RandomAesSalt();
  TAesSalt salt;
  source(salt.data(), salt.size());
  return salt;
}

}  // namespace

void RequireEncryptionPassword(const TOvraZip& zip) {
  if (zip.EncryptNewEntries() && zip.Password().empty())
    throw EZipArgument("Cannot encrypt new entries without a password");
}

// The extra field counts twice, for the local and the central header; the overhead on the data
// counts once.
int64_t EncryptionGrowth(const TOvraZip& zip) {
  return zip.EncryptNewEntries()
             ? static_cast<int64_t>(kAesOverhead + 2 * (kExtraHeaderLength + kExtraAesLength))
             : 0;
}

void EncryptPacked(TOvraZip& zip, TPacked& packed, const std::string& storedName) {
  // The test for an empty name comes first because back() on an empty string is undefined.
  if (!zip.EncryptNewEntries() || (!storedName.empty() && storedName.back() == '/')) return;
  RequireEncryptionPassword(zip);
  auto encryptor = std::make_shared<TAesEncryptor>(zip.Password(), NewSalt(zip));
  // Must precede the next line: the extra field keeps the real packing method, which kMethodAes
  // then replaces in the header.
  packed.Extra = AesExtraField(packed.Method);
  packed.Method = kMethodAes;
  packed.Crc32 = 0;  // AE-2: the MAC stands for it
  if (packed.Streamed) {
    packed.Encryptor = std::move(encryptor);
    return;
  }
  std::string sealed = encryptor->Header();
  const size_t at = sealed.size();
  sealed.append(packed.Data(), packed.Length());
  encryptor->Encrypt(sealed.data() + at, packed.Length());
  sealed += encryptor->Mac();
  packed.Output = std::move(sealed);
  // Reset only after Data() and Length() were last used; a zlib skip of 2 and trailer of 4 would
  // otherwise cut into the encryption header and the MAC.
  packed.Skip = packed.Trailer = 0;
}

}  // namespace ovrazip
