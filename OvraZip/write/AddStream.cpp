// Adding a stream as an entry: the name prepared (an entry of the same name
// removed first), the data deflated, the records filled in, and the archive
// brought up to date by FastSave (new record where the central directory
// was, directory rewritten behind it) or RebuildAll (a new image copied over
// the archive).
#include "write/AddStream.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipErrors.h"
#include "archive/ArchiveState.h"
#include "archive/Batch.h"
#include "archive/FileMetadata.h"
#include "codec/ZlibStreams.h"
#include "format/Records.h"
#include "format/Zip64.h"
#include "format/ZipFormat.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/AddFiles.h"
#include "write/ArchiveLayout.h"
#include "write/ArchiveWriter.h"
#include "write/EntryData.h"
#include "write/EntryEncryption.h"
#include "write/EntryRecords.h"
#include "write/RebuildImage.h"

namespace ovrazip {

namespace {

// The archive form of a name, never beginning with "/": the root of an
// absolute path goes the way of a drive prefix.
std::string StoredForm(const std::string& name) {
  std::string stored = ToArchiveName(name);
  size_t slashes = stored.find_first_not_of('/');
  stored.erase(0, slashes == std::string::npos ? stored.size() : slashes);
  return stored;
}

const std::string& NameDelimiters() {
  static const std::string delimiters = std::string(1, rtl::os::PathDelim) + ":";
  return delimiters;
}

// The data packed, with the component's progress events for it raised
// here, on the calling thread, and encrypted where the component asks;
// pendingSize: the component's, the Total they report.
TPacked PackReported(TOvraZip& zip, int64_t& pendingSize, TEntryData& data,
                     const TStoredName& stored) {
  TPacked packed = data.Pack();
  EncryptPacked(zip, packed, stored.Bytes);
  pendingSize = packed.Size;
  if (zip.OnCompressFile())
    for (const int64_t consumed : packed.Progress)
      zip.OnCompressFile()(zip, ProgressValue(consumed), ProgressValue(pendingSize));
  return packed;
}

// The new entry's record; streamed data gets its CRC-32 and packed size
// once it is written.
void WriteLocalRecord(TOvraZip& zip, rtl::TStream& target, TOvraZipEntriesEntry& entry,
                      const TPacked& packed) {
  if (!packed.Streamed) return WriteRecord(target, entry.LocalHeader, packed);
  WriteStreamedRecord(target, entry, packed, [&zip, &packed](int64_t consumed) {
    if (zip.OnCompressFile())
      zip.OnCompressFile()(zip, ProgressValue(consumed),
                           ProgressValue(static_cast<int64_t>(packed.Size)));
  });
}

// The stored name; an entry of that name is removed first, as part of a
// batch, so that a replacement reports an add and never a removal.
TStoredName PrepareName(TOvraZipEntries& entries, const std::string& entryName) {
  TOvraZip& zip = *entries.OwnerZip();
  std::string name = entryName;
  if (!zip.StoreRelativePath()) name.erase(0, rtl::LastDelimiter(NameDelimiters(), name));
  const std::string archiveName = StoredForm(name);
  TStoredName stored = EncodeName(archiveName);
  if (stored.Bytes.size() > kMaxField16)
    throw EZipArgument("Entry name longer than 65535 bytes: " + archiveName.substr(0, 80) + "...");
  const int existing = entries.IndexOfStoredName(archiveName);
  if (existing != -1) {
    TBatchScope batch(zip.State());
    entries.RemoveEntry(existing);
  }
  return stored;
}

// The extra field of a new entry's records: an origin's modification time
// and what the packed data says of itself.
std::string ExtraFieldOf(const TFileOrigin* origin, const TPacked& packed) {
  return (origin != nullptr ? ExtendedTimeField(origin->Modified) : std::string()) + packed.Extra;
}

TOvraZipEntriesEntry* CreateEntry(TOvraZipEntries& entries, const TStoredName& stored,
                                  uint16_t attributes, rtl::TDateTime date, const TPacked& packed,
                                  uint64_t localOffset, const TFileOrigin* origin) {
  TLocalFile local;
  local.LocalFileHeaderSignature = LocalFileHeaderSignature;
  local.VersionNeededToExtract = kVersion20;
  local.GeneralPurposeBitFlag = stored.Flags;
  DescribeData(local, packed);
  local.LastModFileTimeDate = DateTimeToDosDateTime(date);
  local.FileNameLength = static_cast<uint16_t>(stored.Bytes.size());
  local.FileName = stored.Bytes;
  local.ExtraField = ExtraFieldOf(origin, packed);
  local.ExtraFieldLength = static_cast<uint16_t>(local.ExtraField.size());

  TOvraZipEntriesEntry* entry = entries.Add();
  entry->CentralHeader = CentralFromLocal(local, localOffset, attributes);
  entry->SetLocalHeaderOffset(localOffset);
  DescribeEntry(*entry, packed);
  SetRecordSizes(local, packed);
  if (origin != nullptr) {
    // Unzip reads a UTF-8 name from host Unix as it is, too.
    entry->CentralHeader.VersionMadeBy = kVersion20 | kMadeOnUnix;
    entry->CentralHeader.ExternalFileAttributes |= (origin->Mode & 0xFFFF) << 16;
  } else if ((local.GeneralPurposeBitFlag & kFlagUtf8Name) != 0) {
    entry->CentralHeader.VersionMadeBy = kVersion20 | kMadeOnNtfs;
  }
  entry->LocalHeader = std::move(local);
  return entry;
}

// The new entry leaves the list again unless the archive took the records
// that hold it, so that the list never describes records the archive lacks.
class TDropUnlessKept {
 public:
  explicit TDropUnlessKept(TOvraZipEntriesEntry*& entry) : FEntry(entry) {}
  ~TDropUnlessKept() {
    if (!FKept && FEntry != nullptr) FEntry->OwnerList->Delete(FEntry->Index());
  }
  TDropUnlessKept(const TDropUnlessKept&) = delete;
  TDropUnlessKept& operator=(const TDropUnlessKept&) = delete;
  void Keep() { FKept = true; }

 private:
  TOvraZipEntriesEntry*& FEntry;
  bool FKept = false;
};

// Writes the new local record at the end of a rebuild image that holds the
// copies of the other entries, then the directory tail; returns where the
// end record went.
int64_t CompleteImage(TOvraZipEntries& entries, TArchiveLayout& layout, int64_t& pendingSize,
                      rtl::TStream& image, const TStoredName& stored, uint16_t attributes,
                      rtl::TDateTime date, TEntryData& data, const TFileOrigin* origin,
                      TOvraZipEntriesEntry*& entry) {
  TOvraZip& zip = *entries.OwnerZip();
  const TPacked packed = PackReported(zip, pendingSize, data, stored);
  const auto localOffset = static_cast<uint64_t>(image.Position());
  entry = CreateEntry(entries, stored, attributes, date, packed, localOffset, origin);
  WriteLocalRecord(zip, image, *entry, packed);
  layout.NewOffsets()[static_cast<size_t>(entries.Count() - 1)] = localOffset;
  return layout.WriteImageTail(image, entries, zip.Comment().Text(), [&zip](int32_t c, int32_t t) {
    if (zip.OnRebuildZip()) zip.OnRebuildZip()(zip, c, t);
  });
}

}  // namespace

TOvraZipEntriesEntry* AddStreamEntry(TOvraZipEntries& entries, const std::string& EntryName,
                                     uint16_t Attributes, rtl::TDateTime Date, rtl::TStream& Source,
                                     const TFileOrigin* Origin) {
  WriteQueuedAdds(entries);
  TStreamData data = StreamData(entries, Source);
  return AddEntryData(entries, EntryName, Attributes, Date, data, Origin);
}

TStreamData StreamData(TOvraZipEntries& entries, rtl::TStream& Source) {
  TOvraZip& zip = *entries.OwnerZip();
  const int level = ZlibLevel(zip.CompressionType());
  return TStreamData(Source, zip.PackMethod(), level, zip.State().Deflater(level),
                     zip.State().Pool());
}

TOvraZipEntriesEntry* AddEntryData(TOvraZipEntries& entries, const std::string& EntryName,
                                   uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                   const TFileOrigin* Origin) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("add an entry");
  entries.RefuseOverlaps();
  TChangeScope change(zip.State());
  if (zip.StoreFolders() && zip.StoreRelativePath())
    AddFolderLevels(entries, EntryName, rtl::os::faDirectory, rtl::Now(), std::string());
  TOvraZipEntriesEntry* entry =
      zip.SaveMethod() == FastSave
          ? AddDataFast(entries, EntryName, Attributes, Date, Data, Origin)
          : AddDataRebuild(entries, EntryName, Attributes, Date, Data, Origin);
  change.Commit();
  if (zip.OnAddItem()) zip.OnAddItem()(zip, EntryName);
  return entry;
}

bool AddFolderEntries(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                      rtl::TDateTime Date, const std::string& FolderPath) {
  WriteQueuedAdds(entries);
  return AddFolderLevels(entries, EntryName, Attributes, Date, FolderPath);
}

bool AddFolderLevels(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                     rtl::TDateTime Date, const std::string& FolderPath) {
  TOvraZip& zip = *entries.OwnerZip();
  const std::string local = ToLocalName(StoredForm(EntryName));
  std::string folder = local.substr(0, rtl::LastDelimiter(NameDelimiters(), local));
  std::string prefix;
  for (;;) {
    const size_t delimiter = folder.find(rtl::os::PathDelim);
    if (delimiter == std::string::npos) break;
    prefix += folder.substr(0, delimiter + 1);
    folder.erase(0, delimiter + 1);
    if (entries.IndexOfName(prefix) != -1) continue;
    std::optional<TFileOrigin> origin;
    if (folder.empty() && !FolderPath.empty()) origin = FileOriginFor(zip, FolderPath);
    const TFileOrigin* given = origin ? &*origin : nullptr;
    TPackedData empty(TPacked(), nullptr);
    if (zip.SaveMethod() == FastSave)
      AddDataFast(entries, prefix, Attributes, Date, empty, given);
    else
      AddDataRebuild(entries, prefix, Attributes, Date, empty, given);
  }
  return true;
}

TOvraZipEntriesEntry* AddStreamFast(TOvraZipEntries& entries, const std::string& EntryName,
                                    uint16_t Attributes, rtl::TDateTime Date, rtl::TStream& Source,
                                    const TFileOrigin* Origin) {
  WriteQueuedAdds(entries);
  TStreamData data = StreamData(entries, Source);
  return AddDataFast(entries, EntryName, Attributes, Date, data, Origin);
}

TOvraZipEntriesEntry* AddDataFast(TOvraZipEntries& entries, const std::string& EntryName,
                                  uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                  const TFileOrigin* Origin) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("add an entry");
  RequireEncryptionPassword(zip);
  entries.RefuseOverlaps();
  TChangeScope change(zip.State());
  TArchiveLayout& layout = zip.State().Layout();
  const std::string comment = zip.Comment().Text();
  const std::string storedComment = zip.CommentText();  // before the record may cover it
  // The new record goes where the directory begins; a directory said to
  // begin beyond the archive would have it written out there. (Behind the
  // records a walk wrote, it begins at their end.)
  if (!layout.TailPending() &&
      layout.DirectoryAt() > static_cast<uint64_t>(zip.State().Archive().Size()))
    throw EZipDamaged("The central directory is said to begin beyond the end of the archive");
  const TStoredName stored = PrepareName(entries, EntryName);
  const TPacked packed = PackReported(zip, zip.State().PendingSize(), Data, stored);
  const auto localOffset = static_cast<int64_t>(layout.DirectoryAt());

  // One growth by the exact size of the two new records, then the writes. An
  // archive that cannot grow is left as it was, and so is the list. In a
  // walk the directory is written once, at its end, behind the last record.
  const int64_t variableLength =
      static_cast<int64_t>(stored.Bytes.size() + ExtraFieldOf(Origin, packed).size());
  const int64_t localSize = TLocalFile::FixedSize + variableLength + packed.Length();
  const int64_t centralSize = TCentralDirectoryFile::FixedSize + variableLength;
  rtl::TStream& archive = zip.State().WritableArchive();
  int64_t directorySize = centralSize;
  if (layout.TailPending())
    directorySize += static_cast<int64_t>(layout.DirectorySize());
  else
    for (const TOvraZipEntriesEntry& existing : entries)
      directorySize += existing.CentralEntrySize();
  const int64_t grown =
      layout.DefersTail() ? localOffset + localSize : archive.Size() + localSize + centralSize;
  // In a walk the writes extend the file themselves.
  if (!layout.DefersTail()) archive.SetSize(grown);
  TOvraZipEntriesEntry* entry = CreateEntry(entries, stored, Attributes, Date, packed,
                                            static_cast<uint64_t>(localOffset), Origin);
  TDropUnlessKept drop(entry);

  archive.SetPosition(localOffset);
  WriteLocalRecord(zip, archive, *entry, packed);
  if (layout.DefersTail()) {
    layout.RecordAdded(static_cast<uint64_t>(archive.Position()),
                       static_cast<uint64_t>(directorySize), storedComment);
  } else {
    layout.WriteTail(archive, entries, comment);
    archive.Flush();  // buffered writes fail late; make them fail here
  }
  drop.Keep();
  FinishAdd(entries, entry, Date);
  change.Commit();
  return entry;
}

TOvraZipEntriesEntry* AddStreamRebuild(TOvraZipEntries& entries, const std::string& EntryName,
                                       uint16_t Attributes, rtl::TDateTime Date,
                                       rtl::TStream& Source, const TFileOrigin* Origin) {
  WriteQueuedAdds(entries);
  TStreamData data = StreamData(entries, Source);
  return AddDataRebuild(entries, EntryName, Attributes, Date, data, Origin);
}

TOvraZipEntriesEntry* AddDataRebuild(TOvraZipEntries& entries, const std::string& EntryName,
                                     uint16_t Attributes, rtl::TDateTime Date, TEntryData& Data,
                                     const TFileOrigin* Origin) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("add an entry");
  RequireEncryptionPassword(zip);
  entries.RefuseOverlaps();
  TChangeScope change(zip.State());
  zip.State().WritePendingTail();  // the rebuild copies what the directory says
  TArchiveLayout& layout = zip.State().Layout();
  TOvraZipEntriesEntry* entry = nullptr;
  int64_t endRecordAt = 0;
  const int64_t available = Data.Available();
  if (zip.UseTempFiles() || PackedAsStreamed(available) ||
      zip.State().Archive().Size() + available > kLargestMemoryImage) {
    const auto temp = RebuildTempFile(zip);
    rtl::TFileStream image(temp->Path(), rtl::fmCreate);
    const TStoredName stored = PrepareName(entries, EntryName);
    TDropUnlessKept drop(entry);
    WriteLocalEntries(zip.State(), image);
    endRecordAt = CompleteImage(entries, layout, zip.State().PendingSize(), image, stored,
                                Attributes, Date, Data, Origin, entry);
    const int64_t imageSize = image.Position();
    image.Flush();
    zip.State().ReplaceArchive(image, imageSize);
    drop.Keep();
  } else {
    rtl::TMemoryStream image;
    const TStoredName stored = PrepareName(entries, EntryName);
    int64_t size = 0;
    const int count = entries.Count();
    for (int i = 0; i < count; ++i) {
      const TOvraZipEntriesEntry& existing = *entries.GetEntry(i);
      size += static_cast<int64_t>(existing.LocalEntrySize()) + existing.CentralEntrySize();
      if (zip.OnRemoveItems()) zip.OnRemoveItems()(zip, i, count - 1);
    }
    // The image cannot outgrow the archive and the new entry, whatever the
    // central sizes claim.
    const int64_t newData =
        Data.Available() + TLocalFile::FixedSize + TCentralDirectoryFile::FixedSize +
        2 * static_cast<int64_t>(stored.Bytes.size() + ExtraFieldOf(Origin, TPacked()).size()) +
        EncryptionGrowth(zip);
    size = std::min(size, zip.State().Archive().Size() + newData);
    TDropUnlessKept drop(entry);
    image.SetCapacity(size + layout.EndRecord().ZipFileCommentLength +
                      TCentralDirectoryEnd::FixedSize);
    image.SetPosition(0);
    WriteLocalEntries(zip.State(), image);
    endRecordAt = CompleteImage(entries, layout, zip.State().PendingSize(), image, stored,
                                Attributes, Date, Data, Origin, entry);
    zip.State().ReplaceArchive(image, image.Position());
    drop.Keep();
  }
  layout.TakeOverImage(endRecordAt, entries);
  FinishAdd(entries, entry, DosDateTimeToDateTime(entry->CentralHeader.LastModFileTimeDate));
  change.Commit();
  return entry;
}

TOvraZipEntriesEntry* FinishAdd(TOvraZipEntries& entries, TOvraZipEntriesEntry* entry,
                                rtl::TDateTime stamp) {
  TOvraZip& zip = *entries.OwnerZip();
  entry->Stamp = stamp;
  entry->DeriveFlags();
  zip.State().EntriesChanged(zcAdded);
  return entry;
}

}  // namespace ovrazip
