// Writing a whole archive image into a target stream: the local records
// copied from the open archive, then the directory tail pointing at the
// copies; and the 22-byte empty archive.
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/internal/ArchiveLayout.h"
#include "OvraZip/internal/Errors.h"
#include "OvraZip/internal/Records.h"
#include "OvraZip/internal/ZipFormat.h"

namespace ovrazip {

namespace {

// The record's variable parts must be whole: a copy of an entry whose local
// record is missing or cut short would pass damaged data off as good.
void WriteField(rtl::TStream& target, const std::string& bytes, size_t count,
                const std::string& entryName) {
  if (bytes.size() < count) throw CannotProcess(entryName);
  if (count > 0) target.WriteBuffer(bytes.data(), static_cast<int32_t>(count));
}

}  // namespace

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
    // The copy holds the central header's crc-32 and sizes, which count, also
    // where the local header said other ones: it must be whole as the
    // directory describes it.
    DropDataDescriptor(record, entry);
    record.WriteFixed(Target);
    WriteField(Target, record.FileName, record.FileNameLength, central.FileName);
    WriteField(Target, record.ExtraField, record.ExtraFieldLength, central.FileName);
    // The packed data is copied a piece at a time, never held whole.
    if (packedSize > 0) {
      FArchiveStream->SetPosition(dataAt);
      Target.CopyFrom(*FArchiveStream, packedSize);
    }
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
