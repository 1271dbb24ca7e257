// Encrypting a new entry's packed data when the component asks for it
// (EncryptNewEntries). Internal to the component.
#pragma once

#include <string>

#include "write/EntryData.h"

namespace ovrazip {

class TOvraZip;

// Raises when the component is to encrypt and has no Password.
void RequireEncryptionPassword(const TOvraZip& zip);

// What encryption adds to an entry's two records: to its data, and its
// extra field in both.
int64_t EncryptionGrowth(const TOvraZip& zip);

// Packed data of the entry named encrypted with the component's Password,
// where it asks for that and the entry is no folder: held data at once,
// streamed data as its record is written. Its keys go with it.
void EncryptPacked(TOvraZip& zip, TPacked& packed, const std::string& storedName);

}  // namespace ovrazip
