// The map repair. The map is unpacked into a fresh work folder, the first
// DocumentPath value of Document.xml is emptied, the folder is packed into a
// work archive beside it, the work archive is read back and compared with the
// original, and only then is the map backed up and replaced.
#include "app/Repair.h"

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "app/ComFun.h"
#include "app/MapDocument.h"
#include "app/TextFiles.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace tessaly {

using namespace ovrazip;

namespace {

const char* const SuccessText = "Fix map file success\r\nBackup file name is ";
const char* const FailureText = "Invalidate map file or file does not need fix";
const char* const BackupLine = "\r\nBackup file name is ";
const std::string DocumentName = "Document.xml";
const std::string Marker = "DocumentPath=\"";

// A file entry of the original map, as its central directory describes it.
struct TOriginalFile {
  std::string Name;       // archive form, as stored
  std::string LocalName;  // where it was unpacked, below the work folder
  uint32_t Crc32 = 0;
  uint32_t Size = 0;
};

struct TOriginalMap {
  std::vector<TOriginalFile> Files;  // in directory order
  int Document = -1;                 // index of Document.xml in Files
  std::string Comment;               // byte for byte
};

TOriginalMap DescribeOriginal(TOvraZip& zip) {
  TOriginalMap original;
  const TOvraZipEntriesEntry* document = FindDocumentEntry(zip);
  for (const TOvraZipEntriesEntry& entry : zip.Entries()) {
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

std::string UnpackEntry(TOvraZipEntries& list, TOvraZipEntriesEntry& entry,
                        const std::string& name) {
  rtl::TMemoryStream bytes;
  try {
    list.ExtractToStream(entry, bytes);
  } catch (const rtl::Exception&) {
    ReportDifference(name);
  }
  return bytes.Bytes();
}

// Reads the work archive back with a component of its own: it must hold the
// original's file entries (folder entries may be added), each unpacking with
// its CRC-32 to the bytes the work folder held, which are the original's but
// for the edited Document.xml.
void CheckWorkArchive(const std::string& workArchive, const std::string& workFolder,
                      const TOriginalMap& original, const std::string& editedDocument) {
  TOvraZip check(nullptr);
  check.OpenArchiveFile(workArchive);
  if (!check.IsZipFile()) throw rtl::Exception("The repaired map cannot be read back");
  TOvraZipEntries& list = check.Entries();

  std::map<std::string, TOvraZipEntriesEntry*> files;
  std::vector<std::string> order;
  for (TOvraZipEntriesEntry& entry : list) {
    const std::string& name = entry.FileName();
    if (IsMapFolder(entry, name)) continue;
    if (!files.emplace(name, &entry).second) ReportDifference(name);
    order.push_back(name);
  }

  const TOriginalFile* document = FindDocumentEntry(original);
  for (const TOriginalFile& file : original.Files) {
    auto found = files.find(file.Name);
    if (found == files.end()) ReportDifference(file.Name);
    TOvraZipEntriesEntry& entry = *found->second;
    const std::string bytes = UnpackEntry(list, entry, file.Name);
    const uint32_t crc = TOvraZipEntries::StringCrc32(bytes);
    if (crc != entry.Crc32()) ReportDifference(file.Name);
    if (&file == document) {
      if (bytes != editedDocument) ReportDifference(file.Name);
    } else {
      if (bytes.size() != file.Size || crc != file.Crc32 ||
          bytes != ReadFileBytes(workFolder + rtl::os::PathDelim + file.LocalName))
        ReportDifference(file.Name);
    }
    files.erase(found);
  }
  for (const std::string& name : order)
    if (files.count(name) != 0) ReportDifference(name);

  if (check.CommentText() != original.Comment) ReportDifference("(archive comment)");
  check.CloseArchive();
}

bool IsReadOnly(const std::string& path) {
  const uint32_t attr = rtl::os::FileGetAttr(path);
  return attr != 0xFFFFFFFF && (attr & rtl::os::faReadOnly) != 0;
}

std::string SystemErrorText() { return rtl::os::ErrorText(rtl::os::LastError()); }

// The folder part of a path, with its delimiter; the current folder when
// the path has none.
std::string FolderOf(const std::string& path) {
  const size_t end = rtl::LastDelimiter(std::string(1, rtl::os::PathDelim) + "/", path);
  return end == 0 ? rtl::os::GetCurrentDir() + rtl::os::PathDelim : path.substr(0, end);
}

// Writes the backup in full under a temporary name beside the map, then puts
// it in place: a copy that fails part-way leaves an older backup as it was.
void WriteBackup(const std::string& mapPath, const std::string& backup) {
  const std::string temp = rtl::os::GetTempFileName(FolderOf(mapPath), "AW");
  if (temp.empty()) throw rtl::Exception(SystemErrorText());
  if (!rtl::os::CopyFile(mapPath, temp, false) || !rtl::os::RenameFile(temp, backup)) {
    const std::string error = SystemErrorText();
    rtl::os::DeleteFile(temp);
    throw rtl::Exception(error);
  }
}

// Steps 2 to 14; any error ends them. Every component and stream is released
// on the way out, before the caller cleans up.
std::string RunRepair(const std::string& mapPath, const std::string& workFolder) {
  const std::string workArchive = workFolder + ".mmap";
  const std::string backup = mapPath + ".bak";

  DeleteFolder(workFolder);
  rtl::os::CreateDir(workFolder);

  TOriginalMap original;
  {
    auto source = std::make_unique<TOvraZip>(nullptr);
    source->OpenArchiveFile(mapPath);
    source->SetOverwriteAction(oaOverwrite);
    source->SelectMatching("*");
    source->ExtractSelectedTo(workFolder);
    original = DescribeOriginal(*source);
    source->CloseArchive();
  }
  RefuseNamesDifferingInCaseOnly(original);
  if (const TOriginalFile* document = FindDocumentEntry(original))
    RequireDocumentSize(document->Size);

  const TOriginalFile* document = FindDocumentEntry(original);
  const std::string workDocument =
      workFolder + rtl::os::PathDelim + (document ? document->LocalName : DocumentName);
  const std::string edited = EmptyDocumentPath(ReadFileBytes(workDocument));
  // A document unpacked read-only is not replaced, also where the system
  // would let us write it.
  if (IsReadOnly(workDocument)) throw rtl::EInOutError(5);
  WriteFileBytes(edited, workDocument);

  {
    auto target = std::make_unique<TOvraZip>(nullptr);
    {
      rtl::TFileStream empty(workArchive, rtl::fmCreate);
      target->WriteEmptyArchive(empty);
      empty.Flush();
    }
    target->OpenArchiveFile(workArchive);
    target->AddFolderTree(workFolder, workFolder, "*", true);
    target->SetCommentText(original.Comment);
    target->CloseArchive();
  }

  CheckWorkArchive(workArchive, workFolder, original, edited);

  // A read-only map stays as it is, also where the system would let us write
  // it; it is refused before a backup is made.
  if (IsReadOnly(mapPath)) throw rtl::Exception(rtl::os::ErrorText(5));
  WriteBackup(mapPath, backup);
  if (!rtl::os::CopyFile(workArchive, mapPath, false))
    throw rtl::Exception(SystemErrorText() + BackupLine + backup);
  return SuccessText + backup;
}

}  // namespace

TRepairOutcome RepairMapFile(const std::string& mapPath) {
  const std::string workFolder = MakeWorkFolderName();
  TRepairOutcome outcome;
  try {
    outcome.Message = RunRepair(mapPath, workFolder);
    outcome.Success = true;
  } catch (const rtl::Exception& e) {
    outcome.Message = FailureText + e.Message();
  } catch (const std::bad_alloc&) {
    outcome.Message = std::string(FailureText) + "Out of memory";
  } catch (const std::exception& e) {
    outcome.Message = FailureText + std::string(e.what());
  }
  rtl::os::DeleteFile(workFolder + ".mmap");
  DeleteFolder(workFolder);
  return outcome;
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
