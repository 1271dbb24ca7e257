// One archive entry: construction, the derived fields and the record sizes.
#include "OvraZip/ZipEntry.h"

#include "OvraZip/ZipEntries.h"
#include "format/Records.h"
#include "format/ZipFormat.h"

namespace ovrazip {

TOvraZipEntriesEntry::TOvraZipEntriesEntry(TOvraZipEntries* owner)
    : rtl::TCollectionItem(nullptr),
      OwnerList(owner),
      DataDescriptorLength(kSignedDescriptorLength) {}

TOvraZipEntriesEntry::~TOvraZipEntriesEntry() = default;

TZipCompressionType LevelFromFlags(uint16_t compressionMethod, uint16_t generalPurposeBitFlag) {
  if (compressionMethod != kMethodDeflated && compressionMethod != kMethodDeflate64)
    return ctUnknown;
  switch (generalPurposeBitFlag & kFlagLevelBits) {
    case 0:
      return ctNormal;
    case kFlagLevelMaximum:
      return ctMaximum;
    case kFlagLevelFast:
      return ctFast;
    default:
      return ctSuperFast;
  }
}

uint32_t TOvraZipEntriesEntry::UnixMode() const {
  if ((CentralHeader.VersionMadeBy >> 8) != kHostUnix) return 0;
  return CentralHeader.ExternalFileAttributes >> 16;
}

void TOvraZipEntriesEntry::ApplyDerivation() {
  Stamp = DosDateTimeToDateTime(CentralHeader.LastModFileTimeDate);
  DeriveFlags();
}

void TOvraZipEntriesEntry::DeriveFlags() {
  Encrypted = (CentralHeader.GeneralPurposeBitFlag & kFlagEncrypted) != 0;
  FolderEntry = (CentralHeader.ExternalFileAttributes & kAttrFolder) != 0;
  Level = LevelFromFlags(CentralHeader.CompressionMethod, CentralHeader.GeneralPurposeBitFlag);
}

uint64_t TOvraZipEntriesEntry::LocalEntrySize() const {
  uint64_t size = CompressedSize() + TLocalFile::FixedSize + CentralHeader.FileNameLength +
                  CentralHeader.ExtraFieldLength;
  if ((CentralHeader.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    size += DataDescriptorLength;
  return size;
}

uint32_t TOvraZipEntriesEntry::CentralEntrySize() const {
  return TCentralDirectoryFile::FixedSize + CentralHeader.FileNameLength +
         CentralHeader.ExtraFieldLength + CentralHeader.FileCommentLength;
}

int64_t LocalRecordSpan(const TOvraZipEntriesEntry& entry) {
  const TLocalFile& local = entry.LocalHeader;
  const TCentralDirectoryFile& central = entry.CentralHeader;
  const bool read = local.LocalFileHeaderSignature == LocalFileHeaderSignature;
  int64_t span = TLocalFile::FixedSize + static_cast<int64_t>(entry.CompressedSize()) +
                 (read ? int64_t{local.FileNameLength} + local.ExtraFieldLength
                       : int64_t{central.FileNameLength} + central.ExtraFieldLength);
  if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    span += entry.DataDescriptorLength;
  return span;
}

}  // namespace ovrazip
