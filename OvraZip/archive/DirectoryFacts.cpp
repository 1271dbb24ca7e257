// What a caller may ask about how the open archive's directory was read:
// from an end record or by the walk over local headers, whether the end
// record's count and directory size leave entries unread, and entries that
// overlap, whether a count short by multiples of 65,536 was overruled; or
// why a file with an end record counted as no archive.
#include "OvraZip/ZipComponent.h"
#include "write/ArchiveLayout.h"

namespace ovrazip {

TOvraZip::TDirectoryFacts TOvraZip::DirectoryFacts() const {
  TDirectoryFacts facts;
  facts.DirectoryDamage = FEntryList->DirectoryDamage();
  if (!FIsZipFile) return facts;
  facts.FromEndRecord = Layout().HasEndRecord();
  if (!facts.FromEndRecord) return facts;
  facts.EndRecordEntries = Layout().TotalEntries();
  uint64_t headers = 0;
  for (const TOvraZipEntriesEntry& entry : Entries()) {
    headers += entry.CentralEntrySize();
    facts.EntriesOverlap = facts.EntriesOverlap || entry.Overlapping;
  }
  // Some writers give a size short of the headers; more than they take
  // means headers the count left out.
  facts.DirectoryReadWhole = headers >= Layout().DirectorySize();
  facts.CountFromDirectorySize = static_cast<uint64_t>(Entries().Count()) > Layout().EntryCount();
  return facts;
}

}  // namespace ovrazip
