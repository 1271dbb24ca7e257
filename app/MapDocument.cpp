// Finding and reading a map's Document.xml.
#include "app/MapDocument.h"

#include <vector>

#include "app/Repair.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace tessaly {

using namespace ovrazip;

bool IsMapFolder(const TOvraZipEntriesEntry& entry, const std::string& name) {
  if (!name.empty() && name.back() == '/') return true;
  return entry.FolderEntry && entry.CompressedSize() == 0 && entry.UncompressedSize() == 0;
}

// Both lists grow together and leave out folders, so the index FindDocumentName returns for names
// also fits files. With "pics/", "a.png" and "Document.xml" the result is 1, and files[1] is the
// third entry. The pointer leads into the entry list of zip, so it must not outlive it.
TOvraZipEntriesEntry* FindDocumentEntry(const TOvraZip& zip) {
  std::vector<std::string> names;
  std::vector<TOvraZipEntriesEntry*> files;
  for (TOvraZipEntriesEntry& entry : zip.EntryList()) {
    std::string name = ToArchiveName(entry.FileName());
    if (IsMapFolder(entry, name)) continue;
    names.push_back(std::move(name));
    files.push_back(&entry);
  }
  const int index = FindDocumentName(names);
  return index < 0 ? nullptr : files[static_cast<size_t>(index)];
}

// The limit itself passes: 268435456 bytes are taken, 268435457 raise.
void RequireDocumentSize(uint64_t size) {
  if (size > kMaxDocumentSize)
    throw rtl::Exception("Document.xml is too large: " + std::to_string(size) + " bytes, at most " +
                         std::to_string(kMaxDocumentSize));
}

bool IsEncryptedDocumentName(const std::string& archiveName) {
  return rtl::AnsiSameText(archiveName, "Document.xml.zencr");
}

std::string MissingDocumentReason(bool encrypted) {
  return encrypted ? "password-protected map: its document is encrypted and cannot be repaired"
                   : "no Document.xml in the map";
}

namespace {

// Asked only once FindDocumentEntry has found nothing, to choose the wording of the error.
bool HoldsEncryptedDocument(const TOvraZip& zip) {
  for (const TOvraZipEntriesEntry& entry : zip.EntryList())
    if (IsEncryptedDocumentName(ToArchiveName(entry.FileName()))) return true;
  return false;
}

}  // namespace

std::string ReadDocument(const TOvraZip& zip) {
  TOvraZipEntriesEntry* entry = FindDocumentEntry(zip);
  if (entry == nullptr) throw rtl::Exception(MissingDocumentReason(HoldsEncryptedDocument(zip)));
  // Checked on the size the entry states, before extraction, so that a document over the limit is
  // refused before its bytes fill memory.
  RequireDocumentSize(entry->UncompressedSize());
  rtl::TMemoryStream bytes;
  zip.EntryList().ExtractToStream(*entry, bytes);
  return bytes.Bytes();
}

}  // namespace tessaly
