// Removing an entry: in place (FastSave, entries left) by moving the tail of
// the archive down over the removed record, otherwise by rebuilding the
// whole archive and reading its directory again.
#include "write/RemoveEntry.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "archive/Batch.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/ArchiveLayout.h"
#include "write/RebuildImage.h"

namespace ovrazip {

namespace {

// In place, the records behind the removed one move down by its span: it
// and each of them must lie whole before the directory, and none may begin
// inside it. The first entry that does not, or nullptr.
const TOvraZipEntriesEntry* UnmovableRecord(const TOvraZipEntries& entries,
                                            const TOvraZipEntriesEntry& removed,
                                            int64_t directoryAt) {
  const auto offset = static_cast<int64_t>(removed.LocalHeaderOffset());
  const int64_t end = offset + LocalRecordSpan(removed);
  if (end > directoryAt) return &removed;
  for (const TOvraZipEntriesEntry& entry : entries) {
    const auto at = static_cast<int64_t>(entry.LocalHeaderOffset());
    if (&entry == &removed || at < offset) continue;
    if (at < end || at + LocalRecordSpan(entry) > directoryAt) return &entry;
  }
  return nullptr;
}

bool LocalHeaderAt(rtl::TStream& archive, int64_t offset) {
  uint8_t bytes[4] = {};
  archive.SetPosition(offset);
  return archive.Read(bytes, 4) == 4 && IsSignature(bytes, LocalFileHeaderSignature);
}

// Moves count bytes down from from to to (to < from), a piece at a time.
void MoveDown(rtl::TStream& archive, int64_t from, int64_t to, int64_t count) {
  std::vector<char> piece(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)));
  for (int64_t done = 0; done < count;) {
    const auto n = static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 20));
    archive.SetPosition(from + done);
    archive.ReadBuffer(piece.data(), n);
    archive.SetPosition(to + done);
    archive.WriteBuffer(piece.data(), n);
    done += n;
  }
}

// cut: the record's bytes are gone already (a copy made without them);
// comment: the archive's, read before.
void RemoveInPlace(TOvraZip& zip, rtl::TStream& archive, TArchiveLayout& layout, int64_t offset,
                   int64_t span, int64_t tail, bool cut, const std::string& comment) {
  TOvraZipEntries& entries = zip.EntryList();
  if (!cut) MoveDown(archive, offset + span, offset, tail);

  // The central directory goes behind the last local record that moved.
  int64_t end = offset;
  for (TOvraZipEntriesEntry& entry : entries) {
    const auto at = static_cast<int64_t>(entry.LocalHeaderOffset());
    if (at <= offset) continue;
    entry.SetLocalHeaderOffset(static_cast<uint64_t>(at - span));
    end = std::max(end, at - span + LocalRecordSpan(entry));
  }

  archive.SetPosition(end);
  layout.WriteTail(archive, entries, comment);
}

// The image of a rebuild with temporary files, made before anything
// changes so that a missing temporary folder leaves the list as it was.
struct TTempImage {
  explicit TTempImage(TOvraZip& zip)
      : File(RebuildTempFile(zip)), Stream(File->Path(), rtl::fmCreate) {}
  std::unique_ptr<rtl::TTemporaryFile> File;  // outlives the stream, which must be released first
  rtl::TFileStream Stream;
};

// The list must describe the new image; an archive its reload does not
// recognise is closed rather than left open with a partial list.
void Reload(TOvraZip& zip, rtl::TStream& archive) {
  zip.EntryList().LoadDirectory(archive);
  if (zip.EntryList().LooksLikeZip()) return;
  zip.CloseArchive();
  throw EZipDamaged("The archive could not be read again after removing an entry; it was closed");
}

// Writes the image of the archive without the removed entry: into the
// temporary file when there is one, else in memory sized first.
void WriteImage(TOvraZip& zip, rtl::TStream& archive, uint16_t commentLength,
                std::unique_ptr<TTempImage> temp,
                const std::function<void(rtl::TStream&, int64_t)>& replace) {
  TOvraZipEntries& entries = zip.EntryList();
  if (temp) {
    rtl::TFileStream& image = temp->Stream;
    zip.WriteWholeArchive(image);
    const int64_t imageSize = image.Position();
    image.Flush();
    replace(image, imageSize);
    return;
  }

  int64_t size = 0;
  const int count = entries.Count();
  for (int i = 0; i < count; ++i) {
    const TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    size += static_cast<int64_t>(entry.LocalEntrySize()) + entry.CentralEntrySize();
    if (zip.OnRemoveItems()) zip.OnRemoveItems()(zip, i, count - 1);
  }
  // The image cannot outgrow the archive, whatever the central sizes claim.
  size = std::min(size, archive.Size());
  size += TCentralDirectoryEnd::FixedSize + commentLength;
  rtl::TMemoryStream image;
  image.SetCapacity(size);
  zip.WriteWholeArchive(image);
  replace(image, image.Position());
}

}  // namespace

void RemoveEntry(TOvraZipEntries& entries, int32_t Index) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("remove an entry");
  TOvraZipEntriesEntry* entry = entries.GetEntry(Index);
  zip.State().WritePendingTail();  // the removal moves what the directory says
  entries.RefuseOverlaps();
  const auto offset = static_cast<int64_t>(entry->LocalHeaderOffset());
  rtl::TStream& archive = zip.State().Archive();
  const bool inPlace = zip.SaveMethod() == FastSave && entries.Count() > 1;
  if (inPlace) {
    // A record said to reach past the directory, or with no local header
    // where the directory points, cannot be cut out: the bytes there may
    // belong to another entry.
    if (!LocalHeaderAt(archive, offset)) throw CannotProcess(entry->CentralHeader.FileName);
    const int64_t directoryAt =
        std::min<int64_t>(static_cast<int64_t>(zip.State().Layout().DirectoryAt()), archive.Size());
    if (const TOvraZipEntriesEntry* unmovable = UnmovableRecord(entries, *entry, directoryAt))
      throw CannotProcess(unmovable->CentralHeader.FileName);
  }
  const int64_t span = LocalRecordSpan(*entry);
  const int64_t tail = archive.Size() - (offset + span);

  std::unique_ptr<TTempImage> temp;
  if (!inPlace && (zip.UseTempFiles() || archive.Size() > kLargestMemoryImage))
    temp = std::make_unique<TTempImage>(zip);

  TChangeScope change(zip.State());
  if (inPlace) {
    const std::string comment = zip.Comment().Text();
    const bool cut = zip.State().WritableArchiveWithout(offset, span);
    rtl::TStream& target = zip.State().WritableArchive();
    entries.Delete(Index);
    RemoveInPlace(zip, target, zip.State().Layout(), offset, span, tail, cut, comment);
    change.Commit();
  } else {
    const uint16_t commentLength = zip.State().Layout().EndRecord().ZipFileCommentLength;
    entries.Delete(Index);
    WriteImage(
        zip, archive, commentLength, std::move(temp),
        [&zip](rtl::TStream& image, int64_t size) { zip.State().ReplaceArchive(image, size); });
    change.Commit();
    Reload(zip, zip.State().Archive());
  }

  zip.State().EntriesChanged(zcRemoved);
}

}  // namespace ovrazip
