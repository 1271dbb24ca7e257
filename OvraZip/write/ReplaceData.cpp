// Replacing one entry's data: a new archive of the same entries in the same
// order, every other entry's local record copied byte for byte as it lies,
// the replaced entry's record written anew around its new data, then the
// directory tail. Written beside the archive and renamed over it; an archive
// held in a stream is rewritten from an image, in memory up to
// kLargestMemoryImage, else in a temporary file. The same archive may also
// be written into a stream of the caller's, the open one left as it is.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "write/ReplaceData.h"

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "archive/Batch.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "write/ArchiveLayout.h"
#include "write/EntryData.h"
#include "write/EntryRecords.h"
#include "write/RebuildImage.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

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
    DescribeEntry(entry, data);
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

// The replaced entry's record around its new data. (MindManager writes a
// local extra field that readers refuse; it is left out.)
void WriteNewRecord(rtl::TStream& target, const TOvraZipEntriesEntry& entry, const TPacked& data) {
  TLocalFile local = entry.LocalHeader;
  DescribeLocal(local, data);
  WriteRecord(target, local, data);
}

// Stored data stays stored; any other is deflated.
TPacked PackNewData(bool stored, std::string bytes, int level, TCompressionStream& deflater,
                    rtl::TThreadPool& pool) {
  if (!stored) return PackData(std::move(bytes), kMethodDeflated, level, deflater, &pool);
  TPacked packed;
  packed.Size = static_cast<uint32_t>(bytes.size());
  packed.Crc32 = TOvraZipEntries::StringCrc32(bytes);
  packed.Output = std::move(bytes);
  return packed;
}

// The entry's new data, packed, once the archive is found fit for the
// replacement.
TPacked PackReplacement(TArchiveState& state, int32_t Index, rtl::TStream& Source) {
  TOvraZip& zip = state.Owner();
  TOvraZipEntries& entries = state.Entries();
  zip.RequireOpenArchive("replace an entry's data");
  if (!state.Layout().HasEndRecord())
    throw EZipState(
        "Cannot replace an entry's data: the archive has no end record (its directory was "
        "rebuilt from the local headers)");
  const TOvraZipEntriesEntry& replaced = *entries.GetEntry(Index);
  if (replaced.Encrypted ||
      replaced.LocalHeader.LocalFileHeaderSignature != LocalFileHeaderSignature)
    throw CannotProcess(replaced.FileName());
  entries.RefuseOverlaps();
  const int level = ZlibLevel(zip.CompressionType());
  TPacked data = PackNewData(replaced.CompressionMethod() == kMethodStored, ReadRemaining(Source),
                             level, state.Deflater(level), state.Pool());
  state.PendingSize() = data.Size;
  if (zip.OnCompressFile())
    for (const int64_t consumed : data.Progress)
      zip.OnCompressFile()(zip, ProgressValue(consumed), ProgressValue(state.PendingSize()));
  return data;
}

// The whole new archive into target: every record but the replaced one
// copied from archive as it lies, then the directory tail and comment (read
// before anything is written: it may be read from the archive's stream).
void WriteReplaced(TArchiveState& state, int32_t Index, const TPacked& data,
                   const std::string& comment, rtl::TStream& archive, rtl::TStream& target) {
  TOvraZip& zip = state.Owner();
  TOvraZipEntries& entries = state.Entries();
  TArchiveLayout& layout = state.Layout();
  const int count = entries.Count();
  std::vector<uint64_t>& offsets = layout.NewOffsets();
  offsets.assign(static_cast<size_t>(count), 0);
  for (int i = 0; i < count; ++i) {
    offsets[static_cast<size_t>(i)] = static_cast<uint64_t>(target.Position());
    const TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    if (i == Index)
      WriteNewRecord(target, entry, data);
    else
      CopyRecordAsItLies(archive, target, entry);
    if (zip.OnRebuildZip()) zip.OnRebuildZip()(zip, i, count - 1);
  }
  const TDescribedScope described(*entries.GetEntry(Index), data);
  layout.WriteImageTail(
      target, entries, comment,
      [&zip](int32_t c, int32_t t) {
        if (zip.OnRebuildZip()) zip.OnRebuildZip()(zip, c, t);
      },
      true);
  target.Flush();  // buffered writes fail late; make them fail here
}

}  // namespace

void ReplaceEntryData(TArchiveState& state, int32_t Index, rtl::TStream& Source) {
  TOvraZip& zip = state.Owner();
  TOvraZipEntries& entries = state.Entries();
  const TPacked data = PackReplacement(state, Index, Source);

  TChangeScope change(state);
  state.WritePendingTail();
  const std::string comment = zip.CommentText();
  // What the image will take, for one allocation where it is built in memory.
  int64_t size = TCentralDirectoryEnd::FixedSize + static_cast<int64_t>(comment.size()) +
                 int64_t{data.Length()};
  for (const TOvraZipEntriesEntry& entry : entries)
    size += LocalRecordSpan(entry) + int64_t{entry.CentralEntrySize()};

  if (rtl::TStream* old = state.FreshArchive()) {
    WriteReplaced(state, Index, data, comment, *old, state.Archive());
  } else if (zip.UseTempFiles() || size > kLargestMemoryImage) {
    const auto temp = RebuildTempFile(zip);
    rtl::TFileStream image(temp->Path(), rtl::fmCreate);
    WriteReplaced(state, Index, data, comment, state.Archive(), image);
    state.ReplaceArchive(image, image.Position());
  } else {
    rtl::TMemoryStream image;
    image.SetCapacity(size);
    WriteReplaced(state, Index, data, comment, state.Archive(), image);
    state.ReplaceArchive(image, image.Position());
  }
  change.Commit();
  entries.LoadDirectory(state.Archive());
  state.EntriesChanged(zcAdded);
}

void WriteWithEntryData(TArchiveState& state, int32_t Index, rtl::TStream& Source,
                        rtl::TStream& Target) {
  const TPacked data = PackReplacement(state, Index, Source);
  WriteReplaced(state, Index, data, state.Owner().CommentText(), state.Archive(), Target);
}

}  // namespace ovrazip
