// The map repair. Under a lock beside the map, the map is unpacked into a
// fresh private work folder, the first DocumentPath value of Document.xml is
// emptied, the folder is packed into a work archive beside it, the work
// archive is read back and compared with the original, and only then is the
// map backed up and replaced, each by a whole copy renamed into place.
#include "app/Repair.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "app/ComFun.h"
#include "app/MapDocument.h"
#include "app/MapFiles.h"
#include "app/TextFiles.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/ThreadPool.h"

namespace tessaly {

using namespace ovrazip;

namespace {

const char* const SuccessText = "Fix map file success\r\nBackup file name is ";
const char* const FailureText = "Invalidate map file or file does not need fix";
const char* const BackupLine = "\r\nBackup file name is ";
const std::string DocumentName = "Document.xml";
const std::string Marker = "DocumentPath=\"";
const char* const DamagedText = "the map is damaged and was not changed: ";

// The threads of one run, shared by its components.
using TSharedPool = std::shared_ptr<rtl::TThreadPool>;

// A file entry of the original map, as its central directory describes it.
struct TOriginalFile {
  std::string Name;       // archive form, as stored
  std::string LocalName;  // where it was unpacked, below the work folder
  uint32_t Crc32 = 0;
  uint64_t Size = 0;
};

struct TOriginalMap {
  std::vector<TOriginalFile> Files;  // in directory order
  int Document = -1;                 // index of Document.xml in Files
  std::string Comment;               // byte for byte
};

TOriginalMap DescribeOriginal(TOvraZip& zip) {
  TOriginalMap original;
  const TOvraZipEntriesEntry* document = FindDocumentEntry(zip);
  for (const TOvraZipEntriesEntry& entry : zip.EntryList()) {
    std::string name = ToArchiveName(entry.FileName());
    if (IsMapFolder(entry, name)) continue;
    if (&entry == document) original.Document = static_cast<int>(original.Files.size());
    original.Files.push_back({name, ToLocalName(DecodedName(entry.CentralHeader)), entry.Crc32(),
                              entry.UncompressedSize()});
  }
  original.Comment = zip.CommentText();
  return original;
}

// The document with its first DocumentPath value emptied; everything else
// keeps its bytes.
std::string EmptyDocumentPath(const std::string& document) {
  size_t begin = 0, end = 0;
  if (!FindDocumentPath(document, begin, end))
    throw rtl::Exception("DocumentPath not found in Document.xml");
  return document.substr(0, begin) + document.substr(end);
}

const TOriginalFile* FindDocumentEntry(const TOriginalMap& original) {
  return original.Document < 0 ? nullptr : &original.Files[static_cast<size_t>(original.Document)];
}

[[noreturn]] void ReportDifference(const std::string& name) {
  throw rtl::Exception("The repaired map does not match the original at entry " + name);
}

// Names that differ in letter case only are one file in a Windows folder:
// the repair, which goes through a folder, would keep one of them.
void RefuseNamesDifferingInCaseOnly(const TOriginalMap& original) {
  std::set<std::string> seen;
  for (const TOriginalFile& file : original.Files)
    if (!seen.insert(rtl::AnsiLowerCase(file.Name)).second) ReportDifference(file.Name);
}

// Takes an entry's bytes as they are unpacked and compares them, a piece at
// a time, with the bytes expected, where there are any (else the CRC-32
// checks them alone); Flush raises when they differ. A file expected is read
// as the entry comes, so no entry is held whole.
class TComparingStream : public rtl::TStream {
 public:
  TComparingStream() = default;
  explicit TComparingStream(const std::string* text) : FText(text) {}
  explicit TComparingStream(std::unique_ptr<rtl::TStream> file) : FFile(std::move(file)) {}

  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void* buffer, int32_t count) override {
    if (FSame && count > 0)
      FSame = Matches(static_cast<const char*>(buffer), static_cast<size_t>(count));
    FAt += count;
    FEnd = std::max(FEnd, FAt);
    return count;
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    FAt = offset + (origin == rtl::TSeekOrigin::soCurrent ? FAt
                    : origin == rtl::TSeekOrigin::soEnd   ? FEnd
                                                          : 0);
    return FAt;
  }
  void SetSize(int64_t size) override { FEnd = size; }
  void Flush() override {
    if (!FSame || FEnd != ExpectedSize()) throw rtl::Exception("not the bytes expected");
  }

 private:
  static constexpr size_t PieceSize = 64 * 1024;

  bool Matches(const char* data, size_t count) {
    const auto at = static_cast<size_t>(FAt);
    if (FText != nullptr)
      return at + count <= FText->size() && FText->compare(at, count, data, count) == 0;
    if (!FFile) return true;
    if (FFile->Position() != FAt) FFile->SetPosition(FAt);
    FPiece.resize(PieceSize);
    for (size_t done = 0; done < count;) {
      const auto n = static_cast<int32_t>(std::min(PieceSize, count - done));
      if (FFile->Read(FPiece.data(), n) != n ||
          std::memcmp(FPiece.data(), data + done, static_cast<size_t>(n)) != 0)
        return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  int64_t ExpectedSize() {
    if (FText != nullptr) return static_cast<int64_t>(FText->size());
    return FFile ? FFile->Size() : FEnd;
  }

  const std::string* FText = nullptr;
  std::unique_ptr<rtl::TStream> FFile;
  std::vector<char> FPiece;
  int64_t FAt = 0, FEnd = 0;
  bool FSame = true;
};

// Reads the work archive back with a component of its own: it must hold the
// original's file entries (folder entries may be added), each unpacking with
// its CRC-32 to the original's size and CRC-32 and, where the map was
// unpacked (workFolder not empty), to the bytes the work folder held, but
// for Document.xml, which must be the edited document.
void CheckWorkArchive(const std::string& workArchive, const std::string& workFolder,
                      const TOriginalMap& original, const std::string& editedDocument,
                      const TSharedPool& pool) {
  TOvraZip check(nullptr);
  check.ShareThreads(pool);
  try {
    if (!OpenUndamagedMap(check, workArchive)) throw rtl::Exception("no archive");
  } catch (const rtl::Exception&) {
    throw rtl::Exception("The repaired map cannot be read back");
  }
  TOvraZipEntries& list = check.EntryList();

  std::map<std::string, TOvraZipEntriesEntry*> files;
  std::vector<std::string> order;
  for (TOvraZipEntriesEntry& entry : list) {
    const std::string& name = entry.FileName();
    if (IsMapFolder(entry, name)) continue;
    if (!files.emplace(name, &entry).second) ReportDifference(name);
    order.push_back(name);
  }

  // Each file of the original once, with its size and CRC-32 but for the
  // edited document; nothing more.
  const TOriginalFile* document = FindDocumentEntry(original);
  std::map<const TOvraZipEntriesEntry*, const TOriginalFile*> originals;
  for (const TOriginalFile& file : original.Files) {
    auto found = files.find(file.Name);
    if (found == files.end()) ReportDifference(file.Name);
    TOvraZipEntriesEntry& entry = *found->second;
    if (&file != document && (entry.UncompressedSize() != file.Size || entry.Crc32() != file.Crc32))
      ReportDifference(file.Name);
    entry.Marked = true;
    originals[&entry] = &file;
    files.erase(found);
  }
  for (const std::string& name : order)
    if (files.count(name) != 0) ReportDifference(name);

  // Every one unpacked, on the threads, to the bytes expected.
  std::string failed;
  list.TestSelected(
      [&failed](TOvraZipEntriesEntry& entry, const std::exception* error) {
        if (error != nullptr && failed.empty()) failed = entry.FileName();
      },
      [&](TOvraZipEntriesEntry& entry) -> std::unique_ptr<rtl::TStream> {
        const TOriginalFile& file = *originals.at(&entry);
        if (&file == document) return std::make_unique<TComparingStream>(&editedDocument);
        if (workFolder.empty()) return std::make_unique<TComparingStream>();
        return std::make_unique<TComparingStream>(
            std::make_unique<rtl::TFileStream>(workFolder + rtl::os::PathDelim + file.LocalName,
                                               rtl::fmOpenRead | rtl::fmShareDenyNone));
      });
  if (!failed.empty()) ReportDifference(failed);

  if (check.CommentText() != original.Comment) ReportDifference("(archive comment)");
  check.CloseArchive();
}

bool IsReadOnly(const std::string& path) {
  const uint32_t attr = rtl::os::FileGetAttr(path);
  return attr != 0xFFFFFFFF && (attr & rtl::os::faReadOnly) != 0;
}

const int32_t AccessDenied = 5;
const int32_t SharingViolation = 32;

// A failure the batch command puts in words a user can act on; the window
// shows the message as it always has.
class ERefusal : public rtl::Exception {
 public:
  ERefusal(std::string windowText, std::string detail)
      : rtl::Exception(std::move(windowText)), FDetail(std::move(detail)) {}
  const std::string& Detail() const { return FDetail; }

 private:
  std::string FDetail;
};

[[noreturn]] void RefuseForCode(int32_t code, const char* deniedWords) {
  const std::string text = rtl::os::ErrorText(code);
  throw ERefusal(text, code == AccessDenied       ? deniedWords
                       : code == SharingViolation ? "the map is open in another program"
                                                  : text);
}

const char* const ReadOnlyWords = "the map is read-only";

// Found before any work is done: a map that cannot be replaced. A read-only
// map stays as it is, also where the system would let us write it.
void RequireWritableMap(const std::string& mapPath) {
  if (!rtl::os::FileExists(mapPath)) throw rtl::Exception("File \"" + mapPath + "\" not found!");
  if (IsReadOnly(mapPath)) RefuseForCode(AccessDenied, ReadOnlyWords);
}

// Taking the lock is the first write in the map's folder. Only then is the
// map opened: another run may be replacing it until it lets go.
std::unique_ptr<TMapLock> LockMap(const std::string& mapPath) {
  std::unique_ptr<TMapLock> lock;
  try {
    lock = std::make_unique<TMapLock>(mapPath);
  } catch (const ESystemError& e) {
    RefuseForCode(e.Code(), "cannot write in the map's folder");
  }
  if (!rtl::os::FileExists(mapPath)) return lock;  // a restore's
  const rtl::os::FileHandle probe =
      rtl::os::FileOpen(mapPath, rtl::os::Access::ReadWrite, rtl::os::Share::DenyNone);
  if (probe == rtl::os::InvalidHandle) RefuseForCode(rtl::os::LastError(), ReadOnlyWords);
  rtl::os::FileClose(probe);
  return lock;
}

// What a killed run on this map left beside it.
void RemoveLeftovers(const std::string& target, const std::string& backup) {
  rtl::os::DeleteFile(TemporaryFileName(target));
  RemoveStagedLeftovers(TemporaryFileName(target));              // a faithful repair's
  rtl::os::DeleteFile(LockFileName(TemporaryFileName(target)));  // its lock, held by none now
  rtl::os::DeleteFile(TemporaryFileName(backup));
}

// The map as an archive, read through a read-only stream of our own.
void OpenMap(TOvraZip& zip, const std::string& path, const std::string& notAnArchive) {
  if (!OpenUndamagedMap(zip, path)) throw ERefusal(rtl::EInOutError::MessageFor(2), notAnArchive);
}

// Why an open archive is damaged beyond a repair; empty when it is not.
std::string MapDamage(const TOvraZip& zip) {
  const TOvraZip::TDirectoryFacts facts = zip.DirectoryFacts();
  if (!facts.FromEndRecord) return "it has no end record (cut short?)";
  const int32_t read = zip.EntryList().Count();
  if (facts.EndRecordEntries != static_cast<uint32_t>(read))
    return rtl::Format("its end record counts %u entries, %d were read",
                       static_cast<unsigned>(facts.EndRecordEntries), read);
  if (!facts.DirectoryReadWhole)
    return rtl::Format("its directory holds more than the %d entries read", read);
  if (facts.EntriesOverlap) return "the data of its entries overlap";
  return std::string();
}

bool HasEncryptedDocument(const TOriginalMap& original) {
  for (const TOriginalFile& file : original.Files)
    if (IsEncryptedDocumentName(file.Name)) return true;
  return false;
}

const TOriginalFile& RequireDocumentEntry(const TOriginalMap& original) {
  const TOriginalFile* document = FindDocumentEntry(original);
  if (document != nullptr) return *document;
  throw ERefusal(rtl::EInOutError::MessageFor(2),
                 MissingDocumentReason(HasEncryptedDocument(original)));
}

// Read from the archive, before anything is unpacked: a map whose value is
// already empty needs no work at all. A missing marker is reported later.
bool ValueIsSet(const TOvraZip& zip) {
  size_t begin = 0, end = 0;
  return !FindDocumentPath(ReadDocument(zip), begin, end) || begin != end;
}

// The work archive is created readable by the user alone.
void CreateWorkArchive(const std::string& workArchive) {
  if (!rtl::os::CreatePrivateFile(workArchive)) throw ESystemError();
  rtl::TFileStream empty(workArchive, rtl::fmOpenReadWrite);
  TOvraZip(nullptr).WriteEmptyArchive(empty);
}

TRepairOutcome Succeeded(TRepairStatus status, std::string message, std::string detail) {
  TRepairOutcome outcome;
  outcome.Success = true;
  outcome.Status = status;
  outcome.Message = std::move(message);
  outcome.Detail = std::move(detail);
  return outcome;
}

// The document of a map and the same with its first value emptied.
struct TEdit {
  std::string Edited;
  bool NeedsFix = false;
};

TEdit EditDocument(const std::string& document) {
  TEdit edit;
  edit.Edited = EmptyDocumentPath(document);
  edit.NeedsFix = edit.Edited != document;
  return edit;
}

// The rebuilding repair: the map unpacked into the work folder, its
// Document.xml edited there, the folder packed into the work archive.
TEdit RepackUnpacked(TOvraZip& source, const TOriginalMap& original, const std::string& workFolder,
                     const std::string& workArchive, const TSharedPool& pool) {
  source.SetOverwriteAction(oaOverwrite);
  source.SelectMatching("*");
  source.ExtractSelectedTo(workFolder);
  source.CloseArchive();
  RefuseNamesDifferingInCaseOnly(original);
  const TOriginalFile& document = RequireDocumentEntry(original);
  RequireDocumentSize(document.Size);

  const std::string workDocument = workFolder + rtl::os::PathDelim + document.LocalName;
  TEdit edit = EditDocument(ReadFileBytes(workDocument));
  // A document unpacked read-only is not replaced, also where the system
  // would let us write it.
  if (IsReadOnly(workDocument)) throw rtl::EInOutError(5);
  WriteFileBytes(edit.Edited, workDocument);

  TOvraZip packer(nullptr);
  packer.ShareThreads(pool);
  CreateWorkArchive(workArchive);
  // Private, and put in place only by a whole copy that is synced: written
  // where it lies, with no synced copy of its own for each change.
  packer.OpenArchiveStream(std::make_unique<rtl::TFileStream>(
      workArchive, rtl::fmOpenReadWrite | rtl::fmShareDenyWrite));
  packer.AddFolderTree(workFolder, workFolder, "*", true);
  packer.SetCommentText(original.Comment);
  packer.CloseArchive();
  return edit;
}

// The faithful repair: the new map, written beside the map in one pass, is
// the map with only Document.xml's data replaced.
void WriteWithEditedDocument(TOvraZip& source, rtl::TStagedFile& newMap,
                             const std::string& edited) {
  TOvraZipEntriesEntry* document = tessaly::FindDocumentEntry(source);
  if (document == nullptr) throw rtl::Exception("no Document.xml in the map");
  rtl::TMemoryStream data;
  data.WriteString(edited);
  data.SetPosition(0);
  const std::unique_ptr<rtl::TFileStream> target = newMap.TakeStream();
  source.WriteWithEntryData(document->Index(), data, *target);
}

// Keeps the original as the backup, then puts the new map in its place. A
// backup of a map that needed no fix would be the repaired map: the original
// in an existing backup is kept.
TRepairOutcome BackUpAndReplace(const std::string& mapPath, const std::string& target,
                                bool needsFix, const std::function<void()>& replace) {
  const std::string backup = mapPath + ".bak";
  try {
    if (needsFix || !rtl::os::FileExists(backup)) KeepAsBackup(target, backup);
  } catch (const ESystemError& e) {
    throw rtl::EWriteError(rtl::EWriteError::MessageFor(backup, e.Message()));
  }
  try {
    replace();
  } catch (const ESystemError& e) {
    const std::string message = rtl::EWriteError::MessageFor(mapPath, e.Message());
    throw ERefusal(message + BackupLine + backup, message);
  }
  return Succeeded(TRepairStatus::Repaired, SuccessText + backup, backup);
}

// Steps 2 to 14; any error ends them. Every component and stream is released
// on the way out, before the caller cleans up.
TRepairOutcome RunRepair(const std::string& mapPath, const std::string& workFolder,
                         const TRepairOptions& options, const TSharedPool& pool) {
  const std::string workArchive = workFolder + ".mmap";
  const std::string target = rtl::os::ResolvedPath(mapPath);  // a link stays a link

  RequireWritableMap(mapPath);
  const auto lock = LockMap(mapPath);
  RemoveLeftovers(target, mapPath + ".bak");

  TOvraZip source(nullptr);
  source.ShareThreads(pool);
  OpenMap(source, mapPath, "not a ZIP archive");
  const TOriginalMap original = DescribeOriginal(source);
  RequireDocumentEntry(original);

  if (options.KeepEntries) {
    const std::string document = ReadDocument(source);
    size_t begin = 0, end = 0;
    if (options.SkipWhenFixed && FindDocumentPath(document, begin, end) && begin == end)
      return Succeeded(TRepairStatus::Skipped, "", "no fix needed");
    const TEdit edit = EditDocument(document);
    const auto newMap = StageBeside(target, rtl::kPrivateFile);
    WriteWithEditedDocument(source, *newMap, edit.Edited);
    source.CloseArchive();
    CheckWorkArchive(newMap->Path(), std::string(), original, edit.Edited, pool);
    return BackUpAndReplace(mapPath, target, edit.NeedsFix, [&] { PlaceFile(*newMap, target); });
  }

  if (options.SkipWhenFixed && !ValueIsSet(source))
    return Succeeded(TRepairStatus::Skipped, "", "no fix needed");
  DeleteFolder(workFolder);
  if (!rtl::os::CreatePrivateDir(workFolder)) throw ESystemError();
  const TEdit edit = RepackUnpacked(source, original, workFolder, workArchive, pool);
  CheckWorkArchive(workArchive, workFolder, original, edit.Edited, pool);
  return BackUpAndReplace(mapPath, target, edit.NeedsFix,
                          [&] { ReplaceWithFile(workArchive, target, target); });
}

TRepairOutcome RunRestore(const std::string& mapPath) {
  const std::string backup = mapPath + ".bak";
  const std::string target = rtl::os::ResolvedPath(mapPath);
  if (!rtl::os::FileExists(backup)) throw rtl::Exception("no backup " + backup);
  if (rtl::os::FileExists(mapPath)) RequireWritableMap(mapPath);
  const auto lock = LockMap(mapPath);
  RemoveLeftovers(target, backup);
  {
    TOvraZip zip(nullptr);
    OpenMap(zip, backup, "the backup is not a ZIP archive");
    zip.CloseArchive();
  }
  ReplaceWithCopy(backup, target, rtl::os::FileExists(target) ? target : backup);
  return Succeeded(TRepairStatus::Repaired, "Map restored from " + backup, backup);
}

// The error handling around a run: any failure becomes the outcome.
template <typename F>
TRepairOutcome Guarded(F run) {
  TRepairOutcome outcome;
  try {
    return run();
  } catch (const ERefusal& e) {
    outcome.Message = FailureText + e.Message();
    outcome.Detail = e.Detail();
  } catch (const rtl::Exception& e) {
    outcome.Message = FailureText + e.Message();
    outcome.Detail = e.Message();
  } catch (const std::bad_alloc&) {
    outcome.Message = std::string(FailureText) + "Out of memory";
    outcome.Detail = "Out of memory";
  } catch (const std::exception& e) {
    outcome.Message = FailureText + std::string(e.what());
    outcome.Detail = e.what();
  }
  return outcome;
}

}  // namespace

TRepairOutcome RepairMapFile(const std::string& mapPath, const TRepairOptions& options) {
  const std::string workFolder = MakeWorkFolderName();
  const TSharedPool pool =
      options.Pool ? options.Pool : std::make_shared<rtl::TThreadPool>(options.Threads);
  TRepairOutcome outcome = Guarded([&] { return RunRepair(mapPath, workFolder, options, pool); });
  rtl::os::DeleteFile(workFolder + ".mmap");
  if (options.TrashWorkFolder)
    DeleteFolder(workFolder);
  else if (options.Remover != nullptr)
    options.Remover->Remove(workFolder);
  else
    DeleteFolderForGood(workFolder);
  return outcome;
}

TWorkFolderRemover::~TWorkFolderRemover() { Wait(); }

void TWorkFolderRemover::Remove(std::string folder) {
  Wait();
  FThread = std::thread([folder = std::move(folder)] {
    try {
      DeleteFolderForGood(folder);
    } catch (...) {  // a leftover, removed as stale by a later batch
    }
  });
}

void TWorkFolderRemover::Wait() {
  if (FThread.joinable()) FThread.join();
}

TRepairOutcome RestoreMapFile(const std::string& mapPath) {
  return Guarded([&] { return RunRestore(mapPath); });
}

bool OpenUndamagedMap(TOvraZip& zip, const std::string& path) {
  if (rtl::os::IsSpecialFile(path)) return false;  // a reader of a pipe may wait for ever
  try {
    zip.OpenReadOnly(path);
  } catch (const EZipUnsupported& e) {  // an archive it cannot take whole
    throw rtl::Exception(DamagedText + e.Message());
  } catch (const EZipDamaged& e) {  // end records that lead to no directory
    throw rtl::Exception(DamagedText + e.Message());
  }
  if (!zip.IsZipFile()) return false;
  const std::string damage = MapDamage(zip);
  if (!damage.empty()) throw rtl::Exception(DamagedText + damage);
  return true;
}

int FindDocumentName(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == DocumentName) return static_cast<int>(i);
  for (size_t i = 0; i < names.size(); ++i)
    if (rtl::AnsiSameText(names[i], DocumentName)) return static_cast<int>(i);
  return -1;
}

bool FindDocumentPath(const std::string& document, size_t& begin, size_t& end) {
  const size_t p = document.find(Marker);
  if (p == std::string::npos) return false;
  const size_t q = document.find('"', p + Marker.size());
  if (q == std::string::npos) return false;
  begin = p + Marker.size();
  end = q;
  return true;
}

}  // namespace tessaly
