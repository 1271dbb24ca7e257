// A map's Document.xml, found among its entries and read, the same way for
// the repair and the check.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/OvraZip.h"

namespace tessaly {

// A folder by its name (archive form), or by its attribute when it holds no
// data: an entry with the folder attribute and data is a file whose data
// must survive.
bool IsMapFolder(const ovrazip::TOvraZipEntriesEntry& entry, const std::string& name);

// The entry the repair edits: among the file entries, the one FindDocumentName
// picks by its name in archive form; nullptr when there is none.
ovrazip::TOvraZipEntriesEntry* FindDocumentEntry(const ovrazip::TOvraZip& zip);

// The largest Document.xml the repair and the check take: it is read whole.
constexpr uint32_t kMaxDocumentSize = 256u << 20;
// Raises rtl::Exception when a document of size bytes is too large.
void RequireDocumentSize(uint64_t size);

// Why a map has no document to edit: a password-protected map keeps it
// only as its encrypted form, a name of its own.
bool IsEncryptedDocumentName(const std::string& archiveName);
std::string MissingDocumentReason(bool encrypted);

// That entry's bytes, checked against its CRC-32. Raises rtl::Exception
// with MissingDocumentReason when there is none, when it is too large, and
// the component's error when it does not unpack.
std::string ReadDocument(const ovrazip::TOvraZip& zip);

}  // namespace tessaly
