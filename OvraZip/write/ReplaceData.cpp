// Replacing one entry's data: a new archive of the same entries in the same
// order, every other entry's local record copied byte for byte as it lies,
// the replaced entry's record written anew around its new data, then the
// directory tail. Written beside the archive and renamed over it; an archive
// held in a stream is rewritten from an image, in memory up to
// kLargestMemoryImage, else in a temporary file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "archive/Batch.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "write/ArchiveLayout.h"
#include "write/EntryData.h"
#include "write/RebuildImage.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

// A header with the new data's method and CRC-32; the sizes stand in the
// local header, so no data descriptor follows.
template <typename THeader>
void Describe(THeader& header, const TPacked& data) {
  header.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kFlagDataDescriptor);
  header.CompressionMethod = data.Method;
  if (data.Method == kMethodDeflated)
    header.VersionNeededToExtract = std::max(header.VersionNeededToExtract, kVersion20);
  header.Crc32 = data.Crc32;
}

// While it lives, the entry's central header describes the new data, for
// the directory writer; then it is as it was (the list is read again from
// the new archive).
class TDescribedScope {
 public:
  TDescribedScope(TOvraZipEntriesEntry& entry, const TPacked& data)
      : FEntry(entry),
        FHeader(entry.CentralHeader),
        FCompressed(entry.CompressedSize()),
        FUncompressed(entry.UncompressedSize()) {
    Describe(entry.CentralHeader, data);
    entry.SetCompressedSize(data.Length());
    entry.SetUncompressedSize(data.Size);
  }
  ~TDescribedScope() {
    FEntry.CentralHeader = FHeader;
    FEntry.SetCompressedSize(FCompressed);
    FEntry.SetUncompressedSize(FUncompressed);
  }
  TDescribedScope(const TDescribedScope&) = delete;
  TDescribedScope& operator=(const TDescribedScope&) = delete;

 private:
  TOvraZipEntriesEntry& FEntry;
  TCentralDirectoryFile FHeader;
  uint64_t FCompressed, FUncompressed;
};

// The raw bytes of the entry's local record, from archive into target; a
// record missing or cut short would pass damaged data off as good.
void CopyRecord(rtl::TStream& archive, rtl::TStream& target, const TOvraZipEntriesEntry& entry) {
  const uint64_t at = entry.LocalHeaderOffset();
  const int64_t span = LocalRecordSpan(entry);
  if (entry.LocalHeader.LocalFileHeaderSignature != LocalFileHeaderSignature ||
      at > static_cast<uint64_t>(archive.Size()) ||
      static_cast<int64_t>(at) + span > archive.Size())
    throw CannotProcess(entry.FileName());
  archive.SetPosition(static_cast<int64_t>(at));
  target.CopyFrom(archive, span);
}

// The replaced entry's record around its new data. A local extra field that
// is no sequence of well-formed blocks (MindManager writes one) is left out:
// readers refuse it, and it may describe the old data.
void WriteRecord(rtl::TStream& target, const TOvraZipEntriesEntry& entry, const TPacked& data) {
  TLocalFile local = entry.LocalHeader;
  Describe(local, data);
  if (!WellFormedExtra(local.ExtraField)) {
    local.ExtraField.clear();
    local.ExtraFieldLength = 0;
  }
  SetLocalSizes(local, data.Length(), data.Size);
  local.WriteFixed(target);
  target.WriteString(local.FileName);
  if (!local.ExtraField.empty()) target.WriteString(local.ExtraField);
  if (data.Length() > 0) target.WriteBuffer(data.Data(), static_cast<int32_t>(data.Length()));
}

// Stored data stays stored; any other is deflated.
TPacked PackNewData(bool stored, std::string bytes, int level, TCompressionStream& deflater,
                    rtl::TThreadPool& pool) {
  if (!stored) return PackData(std::move(bytes), level, deflater, &pool);
  TPacked packed;
  packed.Size = static_cast<uint32_t>(bytes.size());
  packed.Crc32 = TOvraZipEntries::StringCrc32(bytes);
  packed.Output = std::move(bytes);
  return packed;
}

}  // namespace

void TOvraZip::ReplaceEntryData(int32_t Index, rtl::TStream& Source) {
  RequireOpenArchive("replace an entry's data");
  if (!FLayout->HasEndRecord())
    throw rtl::Exception(
        "Cannot replace an entry's data: the archive has no end record (its directory was "
        "rebuilt from the local headers)");
  TOvraZipEntriesEntry& replaced = *EntryList->GetEntry(Index);
  if (replaced.Encrypted ||
      replaced.LocalHeader.LocalFileHeaderSignature != LocalFileHeaderSignature)
    throw CannotProcess(replaced.FileName());
  EntryList->RefuseOverlaps();
  const int level = ZlibLevel(FCompressionType);
  const TPacked data = PackNewData(replaced.CompressionMethod() == kMethodStored,
                                   ReadRemaining(Source), level, Deflater(level), Pool());
  FPendingSize = data.Size;
  if (FOnCompressFile)
    for (const int64_t consumed : data.Progress)
      FOnCompressFile(*this, ProgressValue(consumed), ProgressValue(FPendingSize));

  TChangeScope change(*this);
  WritePendingTail();
  const std::string comment = CommentText();
  // What the image will take, for one allocation where it is built in memory.
  int64_t size = TCentralDirectoryEnd::FixedSize + static_cast<int64_t>(comment.size()) +
                 int64_t{data.Length()};
  for (const TOvraZipEntriesEntry& entry : *EntryList)
    size += LocalRecordSpan(entry) + int64_t{entry.CentralEntrySize()};

  auto write = [&](rtl::TStream& archive, rtl::TStream& target) {
    const int count = EntryList->Count();
    std::vector<uint64_t>& offsets = FLayout->NewOffsets();
    offsets.assign(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
      offsets[static_cast<size_t>(i)] = static_cast<uint64_t>(target.Position());
      const TOvraZipEntriesEntry& entry = *EntryList->GetEntry(i);
      if (i == Index)
        WriteRecord(target, entry, data);
      else
        CopyRecord(archive, target, entry);
      if (FOnRebuildZip) FOnRebuildZip(*this, i, count - 1);
    }
    const TDescribedScope described(replaced, data);
    FLayout->WriteImageTail(
        target, *EntryList, comment,
        [this](int32_t c, int32_t t) {
          if (FOnRebuildZip) FOnRebuildZip(*this, c, t);
        },
        true);
    target.Flush();  // buffered writes fail late; make them fail here
  };
  if (rtl::TStream* old = FStage->Fresh(FArchiveStream)) {
    write(*old, *FArchiveStream);
  } else if (UseTempFiles() || size > kLargestMemoryImage) {
    TTempFile temp(MakeTempFileName());
    rtl::TFileStream image(temp.Name(), rtl::fmCreate);
    write(*FArchiveStream, image);
    ReplaceArchive(image, image.Position());
  } else {
    rtl::TMemoryStream image;
    image.SetCapacity(size);
    write(*FArchiveStream, image);
    ReplaceArchive(image, image.Position());
  }
  change.Commit();
  EntryList->LoadDirectory(*FArchiveStream);
  FNamesStale = true;
  if (!FInBatch) NotifyChange(this, zcAdded);
}

}  // namespace ovrazip
