// One archive entry: construction, the derived fields and the record sizes.
#include "OvraZip/ZipEntry.h"

#include "OvraZip/ZipEntries.h"

TOvraZipEntriesEntry::TOvraZipEntriesEntry(TOvraZipEntries* owner)
    : rtl::TCollectionItem(owner), OwnerList(owner) {}

TOvraZipEntriesEntry::~TOvraZipEntriesEntry() = default;

// Only methods 8 and 9, the deflate family, keep a level in flag bits 1 and 2; for others those
// bits mean something else. Flags 0x0802 masked with 6 give 2, hence ctMaximum.
TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag) {
  if (compressionMethod != 8 && compressionMethod != 9) return ctUnknown;
  switch (generalPurposeBitFlag & 6) {
    case 0:
      return ctNormal;
    case 2:
      return ctMaximum;
    case 4:
      return ctFast;
    default:
      return ctSuperFast;
  }
}

void TOvraZipEntriesEntry::ApplyDerivation() {
  // Comes first because it can raise: the other derived fields then keep their old values.
  Stamp = DosDateTimeToDateTime(CentralHeader.LastModFileTimeDate);
  Encrypted = (CentralHeader.GeneralPurposeBitFlag & 1) != 0;
  FolderEntry = (CentralHeader.ExternalFileAttributes & 0x10) != 0;
  Level = LevelFromFlags(CentralHeader.CompressionMethod, CentralHeader.GeneralPurposeBitFlag);
}

// Built from the central header's lengths. A 5-byte name, no extra field, 100 packed bytes and a
// 16-byte descriptor give 30 + 5 + 100 + 16 = 151.
uint32_t TOvraZipEntriesEntry::LocalEntrySize() const {
  uint32_t size = CentralHeader.CompressedSize + TLocalFile::FixedSize +
                  CentralHeader.FileNameLength + CentralHeader.ExtraFieldLength;
  if ((CentralHeader.GeneralPurposeBitFlag & 8) != 0) size += DataDescriptorLength;
  return size;
}

uint32_t TOvraZipEntriesEntry::CentralEntrySize() const {
  return TCentralDirectoryFile::FixedSize + CentralHeader.FileNameLength +
         CentralHeader.ExtraFieldLength + CentralHeader.FileCommentLength;
}
