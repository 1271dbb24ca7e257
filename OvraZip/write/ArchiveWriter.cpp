// Writing a whole archive image into a target stream: the local records
// copied from the open archive, then the directory tail pointing at the
// copies; and the 22-byte empty archive.
#include <string>
#include <vector>

#include "write/ArchiveWriter.h"

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "read/LocalRecord.h"
#include "write/ArchiveLayout.h"
#include "write/EntryRecords.h"

namespace ovrazip {

void WriteLocalEntries(TArchiveState& state, rtl::TStream& Target) {
  TOvraZip& zip = state.Owner();
  const TOvraZipEntries& entries = state.Entries();
  rtl::TStream& archive = state.Archive();
  const int count = entries.Count();
  std::vector<uint64_t>& offsets = state.Layout().NewOffsets();
  offsets.assign(static_cast<size_t>(count) + 1, 0);
  const int64_t archiveSize = archive.Size();
  for (int i = 0; i < count; ++i) {
    offsets[static_cast<size_t>(i)] = static_cast<uint64_t>(Target.Position());
    const TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    const TCentralDirectoryFile& central = entry.CentralHeader;
    const auto packedSize = static_cast<int64_t>(entry.CompressedSize());
    TLocalFile record = ReadLocalRecordAt(archive, static_cast<int64_t>(entry.LocalHeaderOffset()),
                                          true, packedSize);
    // Packed data shorter than the central size claims would be passed off
    // as the whole entry.
    const int64_t dataAt = static_cast<int64_t>(entry.LocalHeaderOffset()) + TLocalFile::FixedSize +
                           record.FileNameLength + record.ExtraFieldLength;
    if (record.LocalFileHeaderSignature != LocalFileHeaderSignature ||
        archiveSize - dataAt < packedSize)
      throw CannotProcess(central.FileName);
    WriteCopiedRecord(Target, std::move(record), entry, archive, dataAt);
    if (zip.OnRebuildZip()) zip.OnRebuildZip()(zip, i, count - 1);
  }
}

}  // namespace ovrazip
