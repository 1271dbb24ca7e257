// Selection by mask and extraction of entries into folders, files and
// streams. An entry is unpacked a piece at a time into its target and
// checked against its central header at the end; a file is written under a
// temporary name and put in place only when whole.
#include <algorithm>
#include <climits>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "archive/ArchiveState.h"
#include "archive/FileMetadata.h"
#include "codec/Decryption.h"
#include "codec/Unpacker.h"
#include "codec/ZlibStreams.h"
#include "format/Encryption.h"
#include "format/Errors.h"
#include "format/ZipFormat.h"
#include "read/EntryPassword.h"
#include "read/Extraction.h"
#include "read/ExtractionTesting.h"
#include "read/LocalRecord.h"
#include "read/TargetTree.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

// Deflate cannot expand a byte of input into more than 1032 bytes of output.
constexpr uint64_t kMaxInflateRatio = 1032;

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
    return rtl::SeekInOrder(offset, origin, FPosition,
                            "Invalid stream operation: packed data is read in order");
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

// The largest piece unpacked and written at once.
constexpr int32_t kUnpackPiece = 1 << 20;

// Copies up to size bytes from source to target a piece at a time through
// piece, which serves every entry, summing their CRC-32 into crc unless it
// is null (nothing to check it against); returns how many came.
uint64_t CopyPieces(rtl::TStream& source, rtl::TStream& target, uint64_t size, uint32_t* crc,
                    std::vector<char>& piece) {
  if (piece.size() < std::min<uint64_t>(size, kUnpackPiece))
    piece.resize(static_cast<size_t>(std::min<uint64_t>(size, kUnpackPiece)));
  uint64_t got = 0;
  while (got < size) {
    const auto want = static_cast<int32_t>(std::min<uint64_t>(size - got, kUnpackPiece));
    const int32_t n = source.Read(piece.data(), want);
    if (n <= 0) break;
    if (crc != nullptr) *crc = Crc32(piece.data(), static_cast<size_t>(n), *crc);
    target.WriteBuffer(piece.data(), n);
    got += static_cast<uint64_t>(n);
  }
  return got;
}

}  // namespace

// One marked entry of ExtractSelectedTo, with the call's working action.
void ExtractMarked(TOvraZipEntries& entries, TOvraZipEntriesEntry& entry, TTargetTree& tree,
                   TOverwriteAction& action, TFolderFinish& folders,
                   const std::function<TUnpackTools&()>& tools) {
  TOvraZip& zip = *entries.OwnerZip();
  const TEntryTarget target = TargetOf(zip, entry, tree.Root());
  const std::shared_ptr<const rtl::TFolder> folder = tree.Reach(target.FolderPart, target.Name);
  if (action != oaOverwriteAll && action != oaSkipAll && zip.OnOverwriteFile() &&
      rtl::os::FileExists(target.Path)) {
    std::string askedName = target.Path;  // the handler may change it; it is not used
    zip.OnOverwriteFile()(zip, askedName, action);
  }
  if (action == oaSkip || action == oaSkipAll) return;
  if (IsFolder(entry)) return folders.Add(target.FolderPart, entry);
  AskPassword(zip, entry);
  ExtractFileInto(entries, entry, folder, target.Leaf, target.Path, tools());
  tree.RemoveStaleStagedFiles(target.FolderPart, *folder, target.Leaf);
}

// Work for more than one thread.
bool MoreThanOneMarked(const TOvraZipEntries& entries) {
  int marked = 0;
  for (const TOvraZipEntriesEntry& entry : entries)
    if (entry.Marked && ++marked > 1) return true;
  return false;
}

namespace {

// Gives the target back the size it had at start, as far as it can.
void TakeBack(rtl::TStream& target, int64_t start) {
  try {
    target.SetSize(start);
    target.SetPosition(start);
  } catch (const std::exception&) {
  }
}

// How the entry's packed data is to be read, by a codec this build has;
// raises where it cannot be read at all.
TEncryption ReadableEncryption(const TOvraZipEntriesEntry& entry, const std::string& password) {
  const std::string& name = entry.CentralHeader.FileName;
  TEncryption encryption;
  if (!ReadEncryption(entry.CentralHeader, encryption)) throw CannotProcess(name);
  if (!TUnpacker::Supports(encryption.Method) || encryption.Cipher == TCipher::Strong)
    throw CannotProcess(name);
  // Data too short for what encryption adds is damage, password or none.
  if (!encryption.Fits(entry.CompressedSize())) throw Damaged(name);
  if (encryption.Cipher != TCipher::None && password.empty())
    RefuseWithoutPassword(name, encryption.HasCrc());
  return encryption;
}

}  // namespace

// --- The steps of one entry ---

void UnpackEntry(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry, rtl::TStream& target,
                 TUnpackTools& tools) {
  const TCentralDirectoryFile& central = entry.CentralHeader;
  const std::string& name = central.FileName;
  const std::string& password = entries.OwnerZip()->Password();
  const TEncryption encryption = ReadableEncryption(entry, password);
  const uint16_t method = encryption.Method;
  // Bytes that another entry claims too are no entry's own.
  if (entry.Overlapping) throw Damaged(name);

  rtl::TStream& archive = tools.Archive;
  const uint64_t packedSize = entry.CompressedSize();
  const uint64_t size = entry.UncompressedSize();
  const auto offset = static_cast<int64_t>(entry.LocalHeaderOffset());
  const TLocalFile local =
      ReadLocalRecordAt(archive, offset, true, static_cast<int64_t>(packedSize));
  if (local.LocalFileHeaderSignature != LocalFileHeaderSignature) throw Damaged(name);
  const int64_t dataAt =
      offset + TLocalFile::FixedSize + local.FileNameLength + local.ExtraFieldLength;
  const int64_t after = archive.Size() - dataAt;
  if (after < 0 || static_cast<uint64_t>(after) < packedSize) throw Damaged(name);

  // Sizes no packed data could give are damage, not a reason to allocate.
  // Stored data is its own size: sizes that disagree are damage.
  const uint64_t plainSize = packedSize - encryption.HeaderLength() - encryption.TrailerLength();
  if (method == kMethodStored && size != plainSize) throw Damaged(name);
  if (method == kMethodDeflated && size > (plainSize + 1) * kMaxInflateRatio) throw Damaged(name);

  tools.PendingSize = static_cast<int64_t>(size);
  TPackedStream packed(archive, dataAt, static_cast<int64_t>(packedSize));
  // The codec reads plain packed bytes: the password is checked here,
  // before a byte reaches the target.
  std::optional<TDecryptedStream> decrypted;
  rtl::TStream* plain = &packed;
  if (encryption.Cipher != TCipher::None)
    plain = &decrypted.emplace(packed, packedSize, encryption, password, name);

  // Unpacked a piece at a time into the target, checked at the end: a
  // failure takes back what reached the target.
  const int64_t start = target.Position();
  try {
    uint32_t crc = 0;
    uint64_t got = 0;
    TUnpacker unpacker({method, central.GeneralPurposeBitFlag, size}, *plain, tools.Inflater,
                       tools.OnProgress);
    const bool hasCrc = encryption.HasCrc();
    got = CopyPieces(unpacker.Bytes(), target, size, hasCrc ? &crc : nullptr, tools.Piece);
    if (got != size) throw Damaged(name);
    if (decrypted) decrypted->Finish();
    if (hasCrc && crc != central.Crc32) throw CrcMismatch(name);
  } catch (const ECodecDamage&) {
    TakeBack(target, start);
    throw Damaged(name);
  } catch (...) {
    TakeBack(target, start);
    throw;
  }
}

bool IsFolder(const TOvraZipEntriesEntry& entry) {
  const std::string& name = entry.CentralHeader.FileName;
  return entry.FolderEntry || (!name.empty() && (name.back() == '/' || name.back() == '\\'));
}

TEntryTarget TargetOf(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                      const std::string& folder) {
  TEntryTarget target;
  target.Name = DecodedName(entry.CentralHeader);
  const std::string folderPart = zip.EntryFolderPath(target.Name);
  target.Relative = folderPart + zip.EntryFileName(target.Name);
  target.FolderPart = folderPart;
  target.Leaf = zip.EntryFileName(target.Name);
  if (LeavesFolder(target.Relative)) throw CannotProcess(target.Name);
  if (!folderPart.empty()) target.Folder = folder + rtl::os::PathDelim + folderPart;
  target.Path = folder + rtl::os::PathDelim + target.Relative;
  return target;
}

void CannotCreate(const std::string& path) {
  throw rtl::EFCreateError("Cannot create file \"" + path + "\". " +
                           rtl::os::ErrorText(rtl::os::LastError()));
}

TExtractedFile::TExtractedFile(std::string target,
                               const std::shared_ptr<const rtl::TFolder>& folder)
    : FTarget(std::move(target)), FFolder(folder) {
  if (FFolder) WayChecked(FFolder->Path());
  FStaged =
      rtl::TStagedFile::Create(FFolder, rtl::FileNameOf(FTarget), kStagedPattern, rtl::kNewFile);
  if (!FStaged) CannotCreate(FTarget);
  FStream = FStaged->TakeStream();
}

TExtractedFile::~TExtractedFile() { FStream.reset(); }

bool TExtractedFile::Write(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                           TUnpackTools& tools) {
  UnpackEntry(entries, entry, *FStream, tools);
  FStream->Flush();  // a full disk must show here, not vanish on close
  // Set while open, after the last write. A symbolic link entry stays a
  // plain file holding the link's text.
  const bool modeSet =
      ApplyFileMetadata(*entries.OwnerZip(), entry, FStream->Handle(), tools.CreationMask);
  FStream.reset();
  return modeSet;
}

void TExtractedFile::Place() {
  // The entry's own mode and time are set already; the many files of an
  // extraction are not synced one by one.
  rtl::TCommitOptions options;
  options.Permissions = rtl::TCommitOptions::TPermissions::AsIs;
  options.Sync = false;
  if (!FStaged->Commit(options)) CannotCreate(FTarget);
}

bool IsSpecialIn(const std::shared_ptr<const rtl::TFolder>& folder, const std::string& leaf) {
  return folder && folder->KindOf(leaf) == rtl::TFolder::TKind::Special;
}

void WriteToSpecialFile(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                        const rtl::TFolder& folder, const std::string& leaf,
                        const std::string& path, TUnpackTools& tools) {
  // A device or pipe takes the bytes as they come; there is no file to
  // keep as it was.
  const rtl::os::FileHandle handle = folder.OpenSpecial(leaf);
  if (handle == rtl::os::InvalidHandle) CannotCreate(path);
  rtl::TFileStream target(handle, path);
  UnpackEntry(entries, entry, target, tools);
  target.Flush();
}

void ApplyAttributeBits(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                        const rtl::TFolder& folder, const std::string& leaf, bool modeSet) {
  // A Unix mode says more than the read-only bit of the attributes.
  if (!zip.ApplyAtributes() || modeSet) return;
  const uint32_t kept = entry.CentralHeader.ExternalFileAttributes &
                        (rtl::os::faReadOnly | rtl::os::faHidden | rtl::os::faSysFile);
  folder.SetAttributes(leaf, rtl::os::faArchive | kept);
}

void ExtractFileInto(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                     const std::shared_ptr<const rtl::TFolder>& folder, const std::string& leaf,
                     const std::string& path, TUnpackTools& tools) {
  bool modeSet = false;
  if (IsSpecialIn(folder, leaf)) {
    WriteToSpecialFile(entries, entry, *folder, leaf, path, tools);
  } else {
    TExtractedFile file(path, folder);
    modeSet = file.Write(entries, entry, tools);
    file.Place();
  }
  ApplyAttributeBits(*entries.OwnerZip(), entry, *folder, leaf, modeSet);
}

TFolderFinish::TFolderFinish(const TOvraZip& zip, TTargetTree& tree, uint32_t creationMask)
    : FZip(zip), FTree(tree), FCreationMask(creationMask) {}

TFolderFinish::~TFolderFinish() {
  auto depth = [](const std::string& path) {
    return std::count(path.begin(), path.end(), rtl::os::PathDelim);
  };
  std::stable_sort(FFolders.begin(), FFolders.end(), [&](const TFolder& a, const TFolder& b) {
    return depth(a.Relative) > depth(b.Relative);
  });
  // Each reached again through the held way: a link put in since is not
  // followed.
  for (const TFolder& folder : FFolders)
    if (const auto held = FTree.Find(folder.Relative))
      ApplyFileMetadata(FZip, *folder.Entry, *held, std::string(), true, FCreationMask);
}

void TFolderFinish::Add(const std::string& relative, const TOvraZipEntriesEntry& entry) {
  FFolders.push_back({relative, &entry});
}

}  // namespace ovrazip
