// Removing an entry: in place (FastSave, entries left) by moving the tail of
// the archive down over the removed record, otherwise by rebuilding the
// whole archive and reading its directory again.
#include <algorithm>
#include <memory>
#include <string>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/internal/ArchiveLayout.h"
#include "OvraZip/internal/Errors.h"
#include "OvraZip/internal/RebuildImage.h"
#include "OvraZip/internal/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// The bytes an entry's local record takes in the archive. Tools write other
// extra fields into the local header than into the central one, so the
// local header's own lengths count where it was read.
uint32_t LocalRecordSpan(const TOvraZipEntriesEntry& entry) {
  const TLocalFile& local = entry.LocalHeader;
  if (local.LocalFileHeaderSignature != LocalFileHeaderSignature) return entry.LocalEntrySize();
  const TCentralDirectoryFile& central = entry.CentralHeader;
  uint32_t span = TLocalFile::FixedSize + uint32_t{local.FileNameLength} + local.ExtraFieldLength +
                  central.CompressedSize;
  if ((central.GeneralPurposeBitFlag & kFlagDataDescriptor) != 0)
    span += entry.DataDescriptorLength;
  return span;
}

bool LocalHeaderAt(rtl::TStream& archive, uint32_t offset) {
  uint8_t bytes[4] = {};
  archive.SetPosition(offset);
  return archive.Read(bytes, 4) == 4 && IsSignature(bytes, LocalFileHeaderSignature);
}

void RemoveInPlace(TOvraZip& zip, rtl::TStream& archive, TArchiveLayout& layout, uint32_t offset,
                   uint32_t span, int64_t tail) {
  TOvraZipEntries& entries = *zip.EntryList;
  const std::string comment = zip.Comment().Text();

  {
    // One buffer for the whole tail, left uninitialised: the read fills it.
    std::unique_ptr<char[]> moved(new char[static_cast<size_t>(tail) + 1]);
    archive.SetPosition(int64_t{offset} + span);
    archive.ReadBuffer(moved.get(), static_cast<int32_t>(tail));
    archive.SetPosition(offset);
    archive.WriteBuffer(moved.get(), static_cast<int32_t>(tail));
  }

  // The central directory goes behind the last local record that moved.
  uint32_t end = offset;
  for (TOvraZipEntriesEntry& entry : entries) {
    uint32_t& at = entry.CentralHeader.RelativeOffsetOfLocalHeader;
    if (at <= offset) continue;
    at -= span;
    end = std::max(end, at + LocalRecordSpan(entry));
  }

  archive.SetPosition(end);
  layout.WriteTail(archive, entries, comment);
}

// The image of a rebuild with temporary files, made before anything
// changes so that a missing temporary folder leaves the list as it was.
struct TTempImage {
  explicit TTempImage(TOvraZip& zip)
      : File(zip.MakeTempFileName()), Stream(File.Name(), rtl::fmCreate) {}
  TTempFile File;  // outlives the stream, which must be released first
  rtl::TFileStream Stream;
};

// The list must describe the new image; an archive its reload does not
// recognise is closed rather than left open with a partial list.
void Reload(TOvraZip& zip, rtl::TStream& archive) {
  zip.EntryList->LoadDirectory(archive);
  if (zip.EntryList->LooksLikeZip) return;
  zip.CloseArchive();
  throw rtl::Exception(
      "The archive could not be read again after removing an entry; it was closed");
}

void RemoveByRebuild(TOvraZip& zip, rtl::TStream& archive, uint16_t commentLength,
                     std::unique_ptr<TTempImage> temp) {
  TOvraZipEntries& entries = *zip.EntryList;
  if (temp) {
    rtl::TFileStream& image = temp->Stream;
    zip.WriteWholeArchive(image);
    const int64_t imageSize = image.Position();
    image.Flush();
    ReplaceContents(archive, image, imageSize);
    temp.reset();
    Reload(zip, archive);
    return;
  }

  int64_t size = 0;
  const int count = entries.Count();
  for (int i = 0; i < count; ++i) {
    const TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    size += entry.LocalEntrySize() + int64_t{entry.CentralEntrySize()};
    if (zip.OnRemoveItems()) zip.OnRemoveItems()(zip, i, count - 1);
  }
  // The image cannot outgrow the archive, whatever the central sizes claim.
  size = std::min(size, archive.Size());
  size += TCentralDirectoryEnd::FixedSize + commentLength;
  {
    rtl::TMemoryStream image;
    image.SetCapacity(size);
    zip.WriteWholeArchive(image);
    ReplaceContents(archive, image, image.Position());
  }
  Reload(zip, archive);
}

}  // namespace

void TOvraZipEntries::RemoveEntry(int32_t Index) {
  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("remove an entry");
  TOvraZipEntriesEntry* entry = GetEntry(Index);
  const uint32_t offset = entry->CentralHeader.RelativeOffsetOfLocalHeader;
  const uint32_t span = LocalRecordSpan(*entry);
  rtl::TStream& archive = zip.Archive();
  const int64_t tail = archive.Size() - (int64_t{offset} + span);
  const bool inPlace = zip.SaveMethod() == FastSave && Count() > 1;
  // A record said to reach past the end of the archive, or with no local
  // header where the directory points, cannot be cut out: the bytes there
  // may belong to another entry.
  if (inPlace && (tail < 0 || !LocalHeaderAt(archive, offset)))
    throw CannotProcess(entry->CentralHeader.FileName);

  std::unique_ptr<TTempImage> temp;
  if (!inPlace && zip.UseTempFiles()) temp = std::make_unique<TTempImage>(zip);

  Delete(Index);
  if (inPlace)
    RemoveInPlace(zip, archive, zip.Layout(), offset, span, tail);
  else
    RemoveByRebuild(zip, archive, zip.Layout().EndRecord().ZipFileCommentLength, std::move(temp));

  zip.FNamesStale = true;
  if (!zip.FInBatch) zip.NotifyChange(&zip, zcRemoved);
}

}  // namespace ovrazip
