// Writing a whole archive image into a target stream: the local records
// copied from the open archive, then the directory tail pointing at the
// copies; and the 22-byte empty archive.
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "write/ArchiveLayout.h"
#include "write/EntryRecords.h"

namespace ovrazip {

void TOvraZip::WriteLocalEntries(rtl::TStream& Target) {
  const int count = FEntryList->Count();
  std::vector<uint64_t>& offsets = FLayout->NewOffsets();
  offsets.assign(static_cast<size_t>(count) + 1, 0);
  const int64_t archiveSize = FArchiveStream->Size();
  for (int i = 0; i < count; ++i) {
    offsets[static_cast<size_t>(i)] = static_cast<uint64_t>(Target.Position());
    const TOvraZipEntriesEntry& entry = *FEntryList->GetEntry(i);
    const TCentralDirectoryFile& central = entry.CentralHeader;
    const auto packedSize = static_cast<int64_t>(entry.CompressedSize());
    TLocalFile record = FEntryList->ReadLocalRecord(
        *FArchiveStream, static_cast<int64_t>(entry.LocalHeaderOffset()), true, packedSize);
    // Packed data shorter than the central size claims would be passed off
    // as the whole entry.
    const int64_t dataAt = static_cast<int64_t>(entry.LocalHeaderOffset()) + TLocalFile::FixedSize +
                           record.FileNameLength + record.ExtraFieldLength;
    if (record.LocalFileHeaderSignature != LocalFileHeaderSignature ||
        archiveSize - dataAt < packedSize)
      throw CannotProcess(central.FileName);
    WriteCopiedRecord(Target, std::move(record), entry, *FArchiveStream, dataAt);
    if (FOnRebuildZip) FOnRebuildZip(*this, i, count - 1);
  }
}

void TOvraZip::WriteWholeArchive(rtl::TStream& Target) {
  WriteLocalEntries(Target);
  FLayout->WriteImageTail(Target, *FEntryList, Comment().Text(), [this](int32_t c, int32_t t) {
    if (FOnRebuildZip) FOnRebuildZip(*this, c, t);
  });
}

void TOvraZip::WriteEmptyArchive(rtl::TStream& Target) {
  TCentralDirectoryEnd empty;
  empty.EndOfCentralDirSignature = EndOfCentralDirSignature;
  empty.WriteFixed(Target);
}

}  // namespace ovrazip
