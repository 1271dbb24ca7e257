// Selection by mask and extraction of entries into folders, files and
// streams. An entry is unpacked a piece at a time into its target and
// checked against its central header at the end; a file is written under a
// temporary name and put in place only when whole.
#include <algorithm>
#include <climits>
#include <exception>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "OvraZip/internal/Errors.h"
#include "OvraZip/internal/FileMetadata.h"
#include "OvraZip/internal/StagedArchive.h"
#include "OvraZip/internal/ZipFormat.h"
#include "OvraZip/internal/ZlibStreams.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr uint64_t kMaxInflateRatio = 1032;

// The zlib header put before raw deflate data: CMF 0x78 and a FLG whose
// level code follows the deflate option in flag bits 1 and 2.
void ZlibHeader(uint16_t generalPurposeBitFlag, uint8_t (&header)[2]) {
  static const uint8_t kLevelCode[4] = {2, 3, 1, 0};  // by (flag & 6) / 2
  const uint8_t cmf = 0x78;
  const auto flg =
      static_cast<uint8_t>(kLevelCode[(generalPurposeBitFlag & kFlagLevelBits) >> 1] << 6);
  const int fcheck = 31 - ((cmf * 256 + flg) % 31);
  header[0] = cmf;
  header[1] = static_cast<uint8_t>(flg | fcheck);
}

// A path part such as "..", or one that Windows would read as "..": only
// dots and spaces, two dots or more.
bool IsParentReference(const std::string& part) {
  if (part.find_first_not_of(". ") != std::string::npos) return false;
  return std::count(part.begin(), part.end(), '.') >= 2;
}

bool LeavesFolder(const std::string& localPath) {
  // Where backslash is the delimiter, a colon past the drive would name a
  // drive-relative path or an alternate data stream, not a file.
  if (rtl::os::PathDelim == '\\' && localPath.find(':') != std::string::npos) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = localPath.find(rtl::os::PathDelim, start);
    if (IsParentReference(localPath.substr(start, end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

// The first folder of relative below folder, up to the last delimiter when
// withLast is false, that is a symbolic link; empty when there is none.
// Extraction goes through no link: a link in the target tree could lead
// anywhere.
std::string LinkOnTheWay(const std::string& folder, const std::string& relative, bool withLast) {
  std::string path = folder;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find(rtl::os::PathDelim, start);
    if (end == std::string::npos && !withLast) return std::string();
    const std::string part = relative.substr(start, end - start);
    if (!part.empty()) {
      path += rtl::os::PathDelim + part;
      if (rtl::os::IsSymbolicLink(path)) return path;
    }
    if (end == std::string::npos) return std::string();
    start = end + 1;
  }
}

// The temporary file of one extracted file: removed unless it was renamed
// into place.
class TExtractedFile {
 public:
  explicit TExtractedFile(std::string target)
      : FTarget(std::move(target)), FTemp(TemporaryNameFor(FTarget)) {
    if (!rtl::os::CreateNewFile(FTemp))
      throw rtl::EFCreateError("Cannot create file \"" + FTarget + "\". " +
                               rtl::os::ErrorText(rtl::os::LastError()));
  }
  ~TExtractedFile() {
    if (!FPlaced) rtl::os::DeleteFile(FTemp);
  }
  TExtractedFile(const TExtractedFile&) = delete;
  TExtractedFile& operator=(const TExtractedFile&) = delete;
  const std::string& TempName() const { return FTemp; }
  // Puts the file in place; an existing file, or a link, of its name is
  // replaced, never written through.
  void Place() {
    if (!rtl::os::RenameFile(FTemp, FTarget))
      throw rtl::EFCreateError("Cannot create file \"" + FTarget + "\". " +
                               rtl::os::ErrorText(rtl::os::LastError()));
    FPlaced = true;
  }

 private:
  std::string FTarget, FTemp;
  bool FPlaced = false;
};

// A name ending in a slash is a folder, whatever its attributes say.
bool IsFolder(const TOvraZipEntriesEntry& entry) {
  const std::string& name = entry.CentralHeader.FileName;
  return entry.FolderEntry || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

// The packed data of an entry read where it lies, a piece at a time.
// Read-only; it reports its position for the progress events.
class TPackedStream : public rtl::TStream {
 public:
  TPackedStream(rtl::TStream& archive, int64_t dataAt, int64_t length)
      : FArchive(archive), FDataAt(dataAt), FLength(length) {}

  int32_t Read(void* buffer, int32_t count) override {
    const auto want = static_cast<int32_t>(std::min<int64_t>(count, FLength - FPosition));
    if (want <= 0) return 0;
    FArchive.SetPosition(FDataAt + FPosition);
    const int32_t got = std::max(0, FArchive.Read(buffer, want));
    FPosition += got;
    return got;
  }
  int32_t Write(const void*, int32_t) override {
    throw rtl::EStreamError("Invalid stream operation: packed data cannot be written");
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    if ((origin == rtl::TSeekOrigin::soCurrent && offset == 0) ||
        (origin == rtl::TSeekOrigin::soBeginning && offset == FPosition))
      return FPosition;
    throw rtl::EStreamError("Invalid stream operation: packed data is read in order");
  }
  void SetSize(int64_t) override {
    throw rtl::EStreamError("Invalid stream operation: packed data has no size to set");
  }
  int64_t Size() override { return FLength; }

 private:
  rtl::TStream& FArchive;
  int64_t FDataAt, FLength;
  int64_t FPosition = 0;
};

// Takes what the entry's bytes go to when they need not be kept: a test.
class TDiscardingStream : public rtl::TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    if (origin == rtl::TSeekOrigin::soBeginning) FPosition = offset;
    if (origin != rtl::TSeekOrigin::soBeginning) FPosition += offset;
    return FPosition;
  }
  void SetSize(int64_t newSize) override { FPosition = std::min(FPosition, newSize); }

 private:
  int64_t FPosition = 0;
};

// The largest piece unpacked and written at once.
constexpr int32_t kUnpackPiece = 1 << 20;

// Copies up to size bytes from source to target a piece at a time through
// piece, which serves every entry, summing their CRC-32 into crc; returns
// how many came.
uint64_t CopyPieces(rtl::TStream& source, rtl::TStream& target, uint64_t size, uint32_t& crc,
                    std::vector<char>& piece) {
  if (piece.size() < std::min<uint64_t>(size, kUnpackPiece))
    piece.resize(static_cast<size_t>(std::min<uint64_t>(size, kUnpackPiece)));
  uint64_t got = 0;
  while (got < size) {
    const auto want = static_cast<int32_t>(std::min<uint64_t>(size - got, kUnpackPiece));
    const int32_t n = source.Read(piece.data(), want);
    if (n <= 0) break;
    crc = Crc32(piece.data(), static_cast<size_t>(n), crc);
    target.WriteBuffer(piece.data(), n);
    got += static_cast<uint64_t>(n);
  }
  return got;
}

// The folders of one ExtractSelectedTo, given their times and modes when
// the call ends, deepest first: after their contents, so that writing a file
// neither changes a folder's time again nor meets a folder it may not write.
class TFolderFinish {
 public:
  explicit TFolderFinish(const TOvraZip& zip) : FZip(zip) {}
  ~TFolderFinish() {
    std::stable_sort(FFolders.begin(), FFolders.end(), [](const TFolder& a, const TFolder& b) {
      return Depth(a.Path) > Depth(b.Path);
    });
    for (const TFolder& folder : FFolders)
      ApplyFileMetadata(FZip, *folder.Entry, folder.Path, true);
  }
  TFolderFinish(const TFolderFinish&) = delete;
  TFolderFinish& operator=(const TFolderFinish&) = delete;
  void Add(const std::string& path, const TOvraZipEntriesEntry& entry) {
    FFolders.push_back({path, &entry});
  }

 private:
  struct TFolder {
    std::string Path;
    const TOvraZipEntriesEntry* Entry;
  };
  static std::ptrdiff_t Depth(const std::string& path) {
    return std::count(path.begin(), path.end(), rtl::os::PathDelim);
  }
  const TOvraZip& FZip;
  std::vector<TFolder> FFolders;
};

// One marked entry of ExtractSelectedTo, with the call's working action.
void ExtractMarked(TOvraZipEntries& entries, TOvraZipEntriesEntry& entry,
                   const std::string& TargetFolder, TOverwriteAction& action,
                   TFolderFinish& folders) {
  TOvraZip& zip = *entries.OwnerZip;
  const std::string name = DecodedName(entry.CentralHeader);
  const std::string folderPart = zip.EntryFolderPath(name);
  if (LeavesFolder(folderPart + zip.EntryFileName(name))) throw CannotProcess(name);
  const std::string link =
      LinkOnTheWay(TargetFolder, folderPart + zip.EntryFileName(name), IsFolder(entry));
  if (!link.empty())
    throw EZipUnsupported("Cannot extract " + name + " through the symbolic link " + link);
  if (!folderPart.empty())
    rtl::os::ForceDirectories(TargetFolder + rtl::os::PathDelim + folderPart);
  const std::string path = zip.EntryTargetPath(entry, TargetFolder);
  if (action != oaOverwriteAll && action != oaSkipAll && zip.OnOverwriteFile() &&
      rtl::os::FileExists(path)) {
    std::string askedName = path;  // the handler may change it; it is not used
    zip.OnOverwriteFile()(zip, askedName, action);
  }
  if (action == oaSkip || action == oaSkipAll) return;
  if (IsFolder(entry)) {
    rtl::os::ForceDirectories(path);
    folders.Add(path, entry);
    return;
  }
  entries.ExtractToFile(entry, path);
}

// Gives the target back the size it had at start, as far as it can.
void TakeBack(rtl::TStream& target, int64_t start) {
  try {
    target.SetSize(start);
    target.SetPosition(start);
  } catch (const std::exception&) {
  }
}

}  // namespace

int32_t TOvraZipEntriesEntry::ReadPackedData(rtl::TMemoryStream& Packed) {
  int32_t result = 0;
  if (CentralHeader.CompressionMethod == kMethodDeflated) {
    uint8_t header[2];
    ZlibHeader(CentralHeader.GeneralPurposeBitFlag, header);
    Packed.WriteBuffer(header, 2);
    result += 2;
  }
  TOvraZip& zip = *OwnerList->OwnerZip;
  zip.RequireOpenArchive("read an entry");
  // The count is 32-bit: packed data of 2 GiB or more is not read into memory.
  if (CompressedSize() > static_cast<uint64_t>(INT32_MAX - 2)) throw CannotProcess(FileName());
  const TLocalFile record =
      OwnerList->ReadLocalRecord(zip.Archive(), static_cast<int64_t>(LocalHeaderOffset()), false,
                                 static_cast<int64_t>(CompressedSize()));
  if (record.LocalFileHeaderSignature != LocalFileHeaderSignature) return 0;
  // Never more than was read: short data shows in the count.
  const uint64_t take = std::min<uint64_t>(CompressedSize(), record.CompressedData.size());
  if (take > 0) {
    Packed.WriteBuffer(record.CompressedData.data(), static_cast<int32_t>(take));
    result += static_cast<int32_t>(take);
  }
  return result;
}

void TOvraZipEntries::SelectMatching(const std::string& Mask) {
  for (TOvraZipEntriesEntry& entry : *this)
    if (rtl::MatchesFileMask(ToLocalName(DecodedName(entry.CentralHeader)), Mask))
      entry.Marked = true;
}

void TOvraZipEntries::ExtractSelectedTo(const std::string& TargetFolder) {
  TOvraZip& zip = *OwnerZip;
  TOverwriteAction action = zip.OverwriteAction();
  std::exception_ptr firstError;
  TFolderFinish folders(zip);
  for (TOvraZipEntriesEntry& entry : *this) {
    if (!entry.Marked) continue;
    try {
      ExtractMarked(*this, entry, TargetFolder, action, folders);
    } catch (const std::exception& e) {
      if (!zip.ContinueOnError()) throw;
      if (!firstError) firstError = std::current_exception();
      if (zip.OnExtractError()) zip.OnExtractError()(zip, entry, e);
    }
  }
  if (firstError) std::rethrow_exception(firstError);
}

void TOvraZipEntries::ExtractToFile(TOvraZipEntriesEntry& Entry, const std::string& FileName) {
  if (IsFolder(Entry)) {
    rtl::os::ForceDirectories(FileName);
    ApplyFileMetadata(*OwnerZip, Entry, FileName, true);
    return;
  }
  auto unpackInto = [&](const std::string& name, uint32_t mode) {
    rtl::TFileStream target(name, mode);
    ExtractToStream(Entry, target);
    target.Flush();  // a full disk must show here, not vanish on close
  };
  bool modeSet = false;
  if (rtl::os::IsSpecialFile(FileName)) {
    // A device or pipe takes the bytes as they come; there is no file to
    // keep as it was.
    unpackInto(FileName, rtl::fmCreate);
  } else {
    TExtractedFile file(FileName);
    unpackInto(file.TempName(), rtl::fmOpenReadWrite | rtl::fmShareDenyWrite);
    // A symbolic link entry stays a plain file holding the link's text.
    modeSet = ApplyFileMetadata(*OwnerZip, Entry, file.TempName(), false);
    file.Place();
  }
  // A Unix mode says more than the read-only bit of the attributes.
  if (OwnerZip->ApplyAtributes() && !modeSet) {
    const uint32_t kept = Entry.CentralHeader.ExternalFileAttributes &
                          (rtl::os::faReadOnly | rtl::os::faHidden | rtl::os::faSysFile);
    rtl::os::FileSetAttr(FileName, rtl::os::faArchive | kept);
  }
}

void TOvraZipEntries::ExtractToStream(TOvraZipEntriesEntry& Entry, rtl::TStream& Stream) {
  const TCentralDirectoryFile& central = Entry.CentralHeader;
  const std::string& name = central.FileName;
  const uint16_t method = central.CompressionMethod;
  if ((method != kMethodStored && method != kMethodDeflated) || Entry.Encrypted)
    throw CannotProcess(name);
  // Bytes that another entry claims too are no entry's own.
  if (Entry.Overlapping) throw Damaged(name);

  TOvraZip& zip = *OwnerZip;
  zip.RequireOpenArchive("read an entry");
  rtl::TStream& archive = zip.Archive();
  const uint64_t packedSize = Entry.CompressedSize();
  const uint64_t size = Entry.UncompressedSize();
  const auto offset = static_cast<int64_t>(Entry.LocalHeaderOffset());
  const TLocalFile local = ReadLocalRecord(archive, offset, true, static_cast<int64_t>(packedSize));
  if (local.LocalFileHeaderSignature != LocalFileHeaderSignature) throw Damaged(name);
  const int64_t dataAt =
      offset + TLocalFile::FixedSize + local.FileNameLength + local.ExtraFieldLength;
  if (archive.Size() - dataAt < 0 || static_cast<uint64_t>(archive.Size() - dataAt) < packedSize)
    throw Damaged(name);
  // Sizes no packed data could give are damage, not a reason to allocate.
  // Stored data is its own size: sizes that disagree are damage.
  if (method == kMethodStored && size != packedSize) throw Damaged(name);
  if (method == kMethodDeflated && size > (packedSize + 1) * kMaxInflateRatio) throw Damaged(name);

  OwnerZip->FPendingSize = static_cast<int64_t>(size);
  TPackedStream packed(archive, dataAt, static_cast<int64_t>(packedSize));
  std::vector<char>& piece = OwnerZip->FUnpackPiece;
  // Unpacked a piece at a time into the target, checked at the end: a
  // failure takes back what reached the target.
  const int64_t start = Stream.Position();
  try {
    uint32_t crc = 0;
    uint64_t got = 0;
    if (method == kMethodStored) {
      got = CopyPieces(packed, Stream, size, crc, piece);
    } else {
      TDecompressionStream inflater(packed, OwnerZip->Inflater());
      inflater.OnProgress = [this](rtl::TStream& sender) {
        OwnerZip->ReportDecompressProgress(sender);
      };
      got = CopyPieces(inflater, Stream, size, crc, piece);
    }
    if (got != size) throw Damaged(name);
    if (crc != central.Crc32) throw CrcMismatch(name);
  } catch (...) {
    TakeBack(Stream, start);
    throw;
  }
}

void TOvraZipEntries::TestEntry(TOvraZipEntriesEntry& Entry) {
  TDiscardingStream sink;
  ExtractToStream(Entry, sink);
}

}  // namespace ovrazip
