// Adding a stream as an entry: the name prepared (an entry of the same name
// removed first), the data deflated, the records filled in, and the archive
// brought up to date by FastSave (new record where the central directory
// was, directory rewritten behind it) or RebuildAll (a new image copied over
// the archive).
#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "OvraZip/RebuildImage.h"
#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZlibStreams.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace {

constexpr uint16_t kVersion20 = 20;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kDataDescriptorFlag = 0x0008;

int ZlibLevel(TZipCompressionType type) {
  switch (type) {
    case ctMaximum:
      return Z_BEST_COMPRESSION;
    case ctFast:
    case ctSuperFast:
      return Z_BEST_SPEED;
    case ctNone:
      return Z_NO_COMPRESSION;
    default:
      return Z_DEFAULT_COMPRESSION;
  }
}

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

// Packed data: zlib output whose 2-byte header and 4-byte trailer are not
// part of the entry.
struct TPacked {
  std::string ZlibOutput;
  uint16_t Method = kMethodStored;
  uint32_t Crc32 = 0;
  uint32_t Size = 0;

  const char* Data() const { return ZlibOutput.data() + 2; }
  uint32_t Length() const {
    return ZlibOutput.size() < 6 ? 0 : static_cast<uint32_t>(ZlibOutput.size() - 6);
  }
};

TPacked PackSource(TOvraZip& zip, rtl::TStream& source) {
  int64_t available = source.Size() - source.Position();
  // Sizes and offsets are 32-bit, positions signed: 2 GiB is the limit.
  if (available > INT32_MAX) throw rtl::Exception("Cannot add 2 GiB or more as one entry");
  const int32_t n = available > 0 ? static_cast<int32_t>(available) : 0;
  std::string data(static_cast<size_t>(n), '\0');
  if (n > 0) source.ReadBuffer(data.data(), n);

  TPacked packed;
  packed.Size = static_cast<uint32_t>(n);
  packed.Crc32 = TOvraZipEntries::StringCrc32(data);
  zip.PendingSize = n;
  if (n > 0) {
    packed.Method = kMethodDeflated;
    TCompressionStream deflater(ZlibLevel(zip.CompressionType()));
    deflater.OnProgress = [&zip](rtl::TStream& sender) { zip.ReportCompressProgress(sender); };
    packed.ZlibOutput = deflater.Compress(data);
  }
  return packed;
}

void WriteLocalRecord(rtl::TStream& target, const TOvraZipEntriesEntry& entry,
                      const TPacked& packed) {
  entry.LocalHeader.WriteFixed(target);
  target.WriteString(entry.LocalHeader.FileName);
  if (packed.Length() > 0) target.WriteBuffer(packed.Data(), static_cast<int32_t>(packed.Length()));
}

// The stored name; an entry of that name is removed first, as part of a
// batch, so that a replacement reports an add and never a removal.
TStoredName PrepareName(TOvraZipEntries& entries, const std::string& entryName) {
  TOvraZip& zip = *entries.OwnerZip;
  std::string name = entryName;
  if (!zip.StoreRelativePath()) name.erase(0, rtl::LastDelimiter(NameDelimiters(), name));
  const std::string archiveName = StoredForm(name);
  TStoredName stored = EncodeName(archiveName);
  if (stored.Bytes.size() > 0xFFFF)
    throw rtl::Exception("Entry name longer than 65535 bytes: " + archiveName.substr(0, 80) +
                         "...");
  const int existing = entries.IndexOfName(archiveName);
  // Entry counts in the end record are 16-bit.
  if (existing == -1 && entries.Count() >= 0xFFFF)
    throw rtl::Exception("The archive cannot hold more than 65535 entries");
  if (existing != -1) {
    const bool wasInBatch = zip.InBatch;
    zip.InBatch = true;
    try {
      entries.RemoveEntry(existing);
    } catch (...) {
      zip.InBatch = wasInBatch;
      throw;
    }
    zip.InBatch = wasInBatch;
  }
  return stored;
}

TOvraZipEntriesEntry* CreateEntry(TOvraZipEntries& entries, const TStoredName& stored,
                                  uint16_t attributes, rtl::TDateTime date, const TPacked& packed,
                                  uint32_t localOffset) {
  auto* entry = new TOvraZipEntriesEntry(&entries);
  const uint16_t nameLength = static_cast<uint16_t>(stored.Bytes.size());
  const uint32_t timeDate = DateTimeToDosDateTime(date);

  TLocalFile& local = entry->LocalHeader;
  local.LocalFileHeaderSignature = LocalFileHeaderSignature;
  local.VersionNeededToExtract = kVersion20;
  local.GeneralPurposeBitFlag = stored.Flags;
  local.CompressionMethod = packed.Method;
  local.LastModFileTimeDate = timeDate;
  local.Crc32 = packed.Crc32;
  local.CompressedSize = packed.Length();
  local.UncompressedSize = packed.Size;
  local.FileNameLength = nameLength;
  local.ExtraFieldLength = 0;
  local.FileName = stored.Bytes;

  TCentralDirectoryFile& central = entry->CentralHeader;
  central.CentralFileHeaderSignature = CentralFileHeaderSignature;
  central.VersionMadeBy = kVersion20;
  central.VersionNeededToExtract = kVersion20;
  central.GeneralPurposeBitFlag = local.GeneralPurposeBitFlag;
  central.CompressionMethod = packed.Method;
  central.LastModFileTimeDate = timeDate;
  central.Crc32 = packed.Crc32;
  central.CompressedSize = packed.Length();
  central.UncompressedSize = packed.Size;
  central.FileNameLength = nameLength;
  central.ExternalFileAttributes = attributes;
  central.RelativeOffsetOfLocalHeader = localOffset;
  central.FileName = stored.Bytes;
  return entry;
}

TOvraZipEntriesEntry* FinishEntry(TOvraZipEntriesEntry* entry, rtl::TDateTime stamp) {
  TOvraZip& zip = *entry->OwnerList->OwnerZip;
  const TCentralDirectoryFile& central = entry->CentralHeader;
  entry->Stamp = stamp;
  entry->Encrypted = (central.GeneralPurposeBitFlag & 1) != 0;
  entry->FolderEntry = (central.ExternalFileAttributes & rtl::os::faDirectory) != 0;
  entry->Level = LevelFromFlags(central.CompressionMethod, central.GeneralPurposeBitFlag);
  zip.NamesStale = true;
  if (!zip.InBatch) zip.NotifyChange(&zip, zcAdded);
  return entry;
}

// After a rebuild the component's record describes the new image: offsets
// into it, and entries copied without their data descriptors as written,
// with the central header's crc-32 and sizes.
void TakeOverImage(TOvraZip& zip, uint32_t endRecordAt) {
  zip.EndRecord = zip.NewEndRecord;
  zip.EndRecordAt = endRecordAt;
  zip.CommentAt = endRecordAt + TCentralDirectoryEnd::FixedSize;
  TOvraZipEntries& entries = *zip.EntryList;
  for (int i = 0; i < entries.Count(); ++i) {
    TOvraZipEntriesEntry& entry = *entries.GetEntry(i);
    TCentralDirectoryFile& central = entry.CentralHeader;
    central.RelativeOffsetOfLocalHeader = zip.NewLocalOffsets[static_cast<size_t>(i)];
    if ((central.GeneralPurposeBitFlag & kDataDescriptorFlag) == 0) continue;
    central.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kDataDescriptorFlag);
    TLocalFile& local = entry.LocalHeader;
    if (local.LocalFileHeaderSignature == LocalFileHeaderSignature) {
      local.GeneralPurposeBitFlag &= static_cast<uint16_t>(~kDataDescriptorFlag);
      local.Crc32 = central.Crc32;
      local.CompressedSize = central.CompressedSize;
      local.UncompressedSize = central.UncompressedSize;
    }
  }
}

// Writes the new local record at the end of a rebuild target that holds the
// copies of the other entries, then the directory and end record; returns
// where the end record went.
uint32_t CompleteImage(TOvraZipEntries& entries, rtl::TStream& image, const TStoredName& stored,
                       uint16_t attributes, rtl::TDateTime date, rtl::TStream& source,
                       TOvraZipEntriesEntry*& entry) {
  TOvraZip& zip = *entries.OwnerZip;
  zip.WriteLocalEntries(image);
  const TPacked packed = PackSource(zip, source);
  const uint32_t localOffset = static_cast<uint32_t>(image.Position());
  entry = CreateEntry(entries, stored, attributes, date, packed, localOffset);
  WriteLocalRecord(image, *entry, packed);
  zip.NewLocalOffsets[static_cast<size_t>(entries.Count() - 1)] = localOffset;
  zip.WriteCentralDirectory(image);
  const uint32_t endRecordAt = static_cast<uint32_t>(image.Position());
  zip.WriteEndRecord(image);
  return endRecordAt;
}

}  // namespace

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamEntry(const std::string& EntryName,
                                                      uint16_t Attributes, rtl::TDateTime Date,
                                                      rtl::TStream& Source) {
  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("add an entry");
  if (zip.StoreFolders() && zip.StoreRelativePath())
    AddFolderEntries(EntryName, rtl::os::faDirectory, rtl::Now());
  TOvraZipEntriesEntry* entry = zip.SaveMethod() == FastSave
                                    ? AddStreamFast(EntryName, Attributes, Date, Source)
                                    : AddStreamRebuild(EntryName, Attributes, Date, Source);
  if (zip.OnAddItem()) zip.OnAddItem()(zip, EntryName);
  return entry;
}

bool TOvraZipEntries::AddFolderEntries(const std::string& EntryName, uint16_t Attributes,
                                       rtl::TDateTime Date) {
  TOvraZip& zip = *OwnerZip;
  const std::string local = ToLocalName(StoredForm(EntryName));
  std::string folder = local.substr(0, rtl::LastDelimiter(NameDelimiters(), local));
  std::string prefix;
  for (;;) {
    const size_t delimiter = folder.find(rtl::os::PathDelim);
    if (delimiter == std::string::npos) break;
    prefix += folder.substr(0, delimiter + 1);
    folder.erase(0, delimiter + 1);
    if (IndexOfName(prefix) != -1) continue;
    rtl::TMemoryStream empty;
    if (zip.SaveMethod() == FastSave)
      AddStreamFast(prefix, Attributes, Date, empty);
    else
      AddStreamRebuild(prefix, Attributes, Date, empty);
  }
  return true;
}

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamFast(const std::string& EntryName,
                                                     uint16_t Attributes, rtl::TDateTime Date,
                                                     rtl::TStream& Source) {
  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("add an entry");
  const std::string comment = zip.Comment().Text();
  rtl::TStream& archive = *zip.ArchiveStream;
  // The new record goes where the directory begins; a directory said to
  // begin beyond the archive would have it written out there.
  if (zip.EndRecord.OffsetOfStartOfCentralDirectory > archive.Size())
    throw rtl::Exception("The central directory is said to begin beyond the end of the archive");
  const TStoredName stored = PrepareName(*this, EntryName);
  const TPacked packed = PackSource(zip, Source);
  const uint32_t localOffset = zip.EndRecord.OffsetOfStartOfCentralDirectory;

  // One growth by the exact size of the two new records, then the writes. An
  // archive that cannot grow is left as it was, and so is the list.
  const int64_t nameLength = static_cast<int64_t>(stored.Bytes.size());
  const int64_t growth = (TLocalFile::FixedSize + nameLength + packed.Length()) +
                         (TCentralDirectoryFile::FixedSize + nameLength);
  const int64_t size = archive.Size();
  int64_t written = int64_t{localOffset} + growth + TCentralDirectoryEnd::FixedSize +
                    zip.EndRecord.ZipFileCommentLength;
  for (int i = 0; i < Count(); ++i) written += GetEntry(i)->CentralEntrySize();
  if (size + growth > INT32_MAX || written > INT32_MAX)
    throw rtl::Exception("The archive would reach 2 GiB");
  archive.SetSize(size + growth);
  TOvraZipEntriesEntry* entry = CreateEntry(*this, stored, Attributes, Date, packed, localOffset);

  archive.SetPosition(localOffset);
  WriteLocalRecord(archive, *entry, packed);
  const int64_t directoryAt = archive.Position();
  zip.EndRecord.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(directoryAt);
  for (int i = 0; i < Count(); ++i) GetEntry(i)->CentralHeader.Write(archive);

  const int64_t endRecordAt = archive.Position();
  zip.EndRecordAt = static_cast<uint32_t>(endRecordAt);
  zip.EndRecord.SizeOfTheCentralDirectory = static_cast<uint32_t>(endRecordAt - directoryAt);
  zip.EndRecord.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(Count());
  zip.EndRecord.TotalNumberOfEntries = static_cast<uint16_t>(Count());
  zip.EndRecord.WriteFixed(archive);
  zip.CommentAt = static_cast<uint32_t>(archive.Position());
  std::string storedComment = comment.substr(0, zip.EndRecord.ZipFileCommentLength);
  storedComment.resize(zip.EndRecord.ZipFileCommentLength, '\0');
  if (!storedComment.empty()) archive.WriteString(storedComment);
  // Bytes that lay behind an old end record (a directory that only the
  // local-header scan could rebuild, trailing data) would follow the new
  // one; they are cut so that the archive ends with its comment.
  if (archive.Position() < archive.Size()) archive.SetSize(archive.Position());
  archive.Flush();  // buffered writes fail late; make them fail here
  return FinishEntry(entry, Date);
}

TOvraZipEntriesEntry* TOvraZipEntries::AddStreamRebuild(const std::string& EntryName,
                                                        uint16_t Attributes, rtl::TDateTime Date,
                                                        rtl::TStream& Source) {
  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("add an entry");
  TOvraZipEntriesEntry* entry = nullptr;
  uint32_t endRecordAt = 0;
  // The new entry leaves the list again when the archive did not take the
  // image, so that the list never describes records the archive lacks.
  auto dropEntry = [this, &entry] {
    if (entry != nullptr) Delete(entry->Index());
  };
  if (zip.UseTempFiles()) {
    TTempFile temp(zip.MakeTempFileName());
    rtl::TFileStream image(temp.Name(), rtl::fmCreate);
    const TStoredName stored = PrepareName(*this, EntryName);
    try {
      endRecordAt = CompleteImage(*this, image, stored, Attributes, Date, Source, entry);
      const int64_t imageSize = image.Position();
      image.Flush();
      ReplaceContents(*zip.ArchiveStream, image, imageSize);
    } catch (...) {
      dropEntry();
      throw;
    }
  } else {
    rtl::TMemoryStream image;
    const TStoredName stored = PrepareName(*this, EntryName);
    int64_t size = 0;
    const int count = Count();
    for (int i = 0; i < count; ++i) {
      const TOvraZipEntriesEntry& existing = *GetEntry(i);
      size += existing.LocalEntrySize() + int64_t{existing.CentralEntrySize()};
      if (zip.OnRemoveItems()) zip.OnRemoveItems()(zip, i, count - 1);
    }
    // The image cannot outgrow the archive and the new entry, whatever the
    // central sizes claim.
    const int64_t newData = std::max<int64_t>(0, Source.Size() - Source.Position()) +
                            TLocalFile::FixedSize + TCentralDirectoryFile::FixedSize +
                            2 * static_cast<int64_t>(stored.Bytes.size());
    size = std::min(size, zip.ArchiveStream->Size() + newData);
    try {
      image.SetCapacity(size + zip.EndRecord.ZipFileCommentLength +
                        TCentralDirectoryEnd::FixedSize);
      image.SetPosition(0);
      endRecordAt = CompleteImage(*this, image, stored, Attributes, Date, Source, entry);
      ReplaceContents(*zip.ArchiveStream, image, image.Position());
    } catch (...) {
      dropEntry();
      throw;
    }
  }
  TakeOverImage(zip, endRecordAt);
  return FinishEntry(entry, DosDateTimeToDateTime(entry->CentralHeader.LastModFileTimeDate));
}
