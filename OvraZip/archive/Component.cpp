// TOvraZip: settings, opening and closing, the archive comment, the list of
// names, temporary file names and progress reporting.
#include <algorithm>
#include <climits>

#include "OvraZip/ZipComponent.h"
#include "archive/Batch.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/ArchiveLayout.h"
#include "write/StagedArchive.h"

namespace ovrazip {

namespace {

const std::string kDelim(1, rtl::os::PathDelim);

// Name in local form without its drive part: both slashes become the
// platform delimiter, so a name splits the same way on every platform.
std::string LocalEntryPath(const std::string& name) {
  std::string s = name;
  ReplaceAll(s, "//", kDelim);
  ReplaceAll(s, "/", kDelim);
  ReplaceAll(s, "\\", kDelim);
  DropThrough(s, ":" + kDelim);
  return s;
}

// 0-based position just after the last delimiter or ':', 0 when none.
size_t FileNameStart(const std::string& s) { return rtl::LastDelimiter(kDelim + ":", s); }

}  // namespace

int32_t ProgressValue(int64_t bytes) {
  return static_cast<int32_t>(std::clamp<int64_t>(bytes, 0, INT32_MAX));
}

TOvraZip::TOvraZip(rtl::TComponent* owner)
    : rtl::TComponent(owner),
      FEntryList(std::make_unique<TOvraZipEntries>(this)),
      FLayout(std::make_unique<TArchiveLayout>()),
      FStage(std::make_unique<TStagedArchive>()) {}

TOvraZip::~TOvraZip() {
  FArchiveStream.reset();
  FEntryList.reset();
}

void TOvraZip::NotifyChange(TOvraZip* /*Sender*/, int32_t ChangeType) {
  if (FOnZipChange) FOnZipChange(*this, ChangeType);
}

void TOvraZip::OpenArchiveFile(const std::string& path) {
  CloseArchive();
  OpenNamedFile(path);
  FFileName = path;
}

void TOvraZip::OpenNamedFile(const std::string& path) {
  rtl::os::TSearchRec found;
  {
    rtl::os::TFileSearch search(path, rtl::os::faAnyFile);
    if (!search.Next(found)) throw NotFound(path);
  }
  const bool readOnly = (found.Attr & rtl::os::faReadOnly) != 0;
  const uint32_t access = readOnly ? rtl::fmOpenRead : rtl::fmOpenReadWrite;
  auto stream = std::make_unique<rtl::TFileStream>(path, access | rtl::fmShareDenyNone);
  FReadOnly = readOnly;
  OpenArchiveStream(std::move(stream));
  FOpenedByName = FIsZipFile;
}

void TOvraZip::OpenArchiveStream(std::unique_ptr<rtl::TStream> stream) {
  FArchiveStream = std::move(stream);
  FOpenedByName = false;
  FCommentLines.Clear();
  try {
    FEntryList->LoadDirectory(*FArchiveStream);
  } catch (const EZipUnsupported&) {
    CloseArchive();  // refused whole: nothing of it stays open
    throw;
  } catch (const EZipDamaged&) {
    CloseArchive();
    throw;
  }
  FIsZipFile = FEntryList->LooksLikeZip;
  if (!FIsZipFile) CloseArchive();
  FNamesStale = true;
  NotifyChange(this, zcOpened);
}

void TOvraZip::OpenReadOnly(const std::string& path) {
  CloseArchive();
  if (!rtl::os::FileExists(path)) throw NotFound(path);
  OpenArchiveStream(
      std::make_unique<rtl::TFileStream>(path, rtl::fmOpenRead | rtl::fmShareDenyNone));
  FFileName = path;
  if (FIsZipFile) FReadOnly = true;
}

void TOvraZip::CloseArchive() {
  FEntryList->Clear();
  FArchiveStream.reset();
  FOpenedByName = false;
  FIsZipFile = false;
  FNamesStale = true;
  FReadOnly = false;
  NotifyChange(this, zcClosed);
}

bool TOvraZip::FoundByScan() const { return FIsZipFile && !FLayout->HasEndRecord(); }

void TOvraZip::BeginChange() {
  if (FReadOnly) throw rtl::EWriteError("The archive is read-only: " + FFileName);
  // Once a change is under way the facts describe it, not the read.
  if (!FStage->Changing() && !FLayout->TailPending()) {
    const TDirectoryFacts facts = DirectoryFacts();
    if (facts.FromEndRecord && !facts.DirectoryReadWhole)
      throw ReadInPartRefused(FFileName, FEntryList->Count());
  }
  // Through a link the file it names changes, and the link stays.
  const bool named = FOpenedByName && !FStage->Changing();
  FStage->Begin(named ? rtl::os::ResolvedPath(FFileName) : std::string());
}

rtl::TStream& TOvraZip::WritableArchive() { return FStage->Writable(FArchiveStream); }

bool TOvraZip::WritableArchiveWithout(int64_t cutAt, int64_t cutLength) {
  return FStage->WritableWithout(FArchiveStream, cutAt, cutLength);
}

void TOvraZip::ReplaceArchive(rtl::TStream& image, int64_t size) {
  FStage->Replace(FArchiveStream, image, size);
}

void TOvraZip::CommitChange() {
  try {
    FStage->Commit(FArchiveStream);
  } catch (...) {
    FEntryList->LoadDirectory(*FArchiveStream);  // the list says what the archive holds
    FNamesStale = true;
    throw;
  }
}

void TOvraZip::AbandonChange() {
  if (!FStage->Abandon(FArchiveStream)) return;
  // The list says what the archive, unchanged, holds; reading it again is
  // no opening to report.
  TOnZipOpen handler = std::move(FOnZipOpen);
  FOnZipOpen = nullptr;
  try {
    FEntryList->LoadDirectory(*FArchiveStream);
  } catch (...) {
  }
  FOnZipOpen = std::move(handler);
  FNamesStale = true;
}

void TOvraZip::WritePendingTail() {
  if (!FLayout->TailPending()) return;
  rtl::TStream& archive = WritableArchive();
  archive.SetPosition(static_cast<int64_t>(FLayout->DirectoryAt()));
  FLayout->WriteTail(archive, *FEntryList, Comment().Text());
  archive.Flush();  // buffered writes fail late; make them fail here
}

TCompressionStream& TOvraZip::Deflater(int level) {
  if (!FDeflater) FDeflater = std::make_unique<TCompressionStream>(level);
  FDeflater->SetLevel(level);
  return *FDeflater;
}

void TOvraZip::SetThreads(int value) {
  if (value == FThreads) return;
  FThreads = value < 0 ? 0 : value;
  FPool.reset();
}

rtl::TThreadPool& TOvraZip::Pool() {
  if (!FPool) FPool = std::make_unique<rtl::TThreadPool>(FThreads);
  return *FPool;
}

TInflateState& TOvraZip::Inflater() {
  if (!FInflater) FInflater = std::make_unique<TInflateState>();
  return *FInflater;
}

void TOvraZip::RequireOpenArchive(const std::string& operation) const {
  if (!FIsZipFile || !FArchiveStream) throw EZipState("No archive is open: cannot " + operation);
}

std::string TOvraZip::CommentText() {
  if (FLayout->TailPending()) return FLayout->PendingComment();
  const uint16_t length = FLayout->EndRecord().ZipFileCommentLength;
  if (!FIsZipFile || !FArchiveStream || length == 0) return "";
  std::string text(length, '\0');
  FArchiveStream->SetPosition(FLayout->CommentAt());
  text.resize(static_cast<size_t>(std::max(0, FArchiveStream->Read(text.data(), length))));
  return text;
}

rtl::TStringList& TOvraZip::Comment() {
  FCommentLines.Clear();
  const std::string text = CommentText();
  if (!text.empty()) FCommentLines.SetText(text);
  return FCommentLines;
}

void TOvraZip::SetComment(const rtl::TStringList& value) {
  const std::string text = value.Text();
  if (text == FCommentLines.Text()) return;
  WriteComment(text);
  if (FIsZipFile) FCommentLines.Assign(value);
}

void TOvraZip::SetCommentText(const std::string& text) {
  WriteComment(text);
  if (FIsZipFile) FCommentLines.SetText(text);
}

void TOvraZip::WriteComment(const std::string& text) {
  if (FIsZipFile) {
    if (text.size() > kMaxField16)
      throw EZipArgument("Archive comment too long: " + std::to_string(text.size()) +
                         " bytes, at most 65535 fit");
    // A directory rebuilt from the local headers has no end record in the
    // stream yet; writing one at the scan's end could cut off what follows.
    if (!FLayout->HasEndRecord())
      throw EZipState(
          "Cannot write the comment: the archive has no end record (its directory was rebuilt "
          "from the local headers)");
  }
  FCommentLines.Clear();
  if (!FIsZipFile) return;
  TChangeScope change(*this);
  WritePendingTail();
  FLayout->WriteComment(WritableArchive(), text);
  change.Commit();
}

rtl::TStringList& TOvraZip::FileNames() {
  if (FNamesStale) {
    FNameList.Clear();
    for (const TOvraZipEntriesEntry& entry : *FEntryList) {
      const std::string& name = entry.CentralHeader.FileName;
      FNameList.Add(EntryFolderPath(name) + EntryFileName(name));
    }
    FNamesStale = false;
  }
  return FNameList;
}

std::string TOvraZip::MakeTempFileName() {
  std::string result = rtl::os::GetCurrentDir();
  const std::string folder = rtl::os::GetTempPath();
  if (!folder.empty()) {
    const std::string name = rtl::os::GetTempFileName(folder, "");
    if (!name.empty()) result = name;
  }
  return result;
}

void TOvraZip::ReportDecompressProgress(rtl::TStream& Sender) {
  if (FOnDecompressFile)
    FOnDecompressFile(*this, ProgressValue(Sender.Position()), ProgressValue(FPendingSize));
}

void TOvraZip::ReportCompressProgress(rtl::TStream& Sender) {
  if (FOnCompressFile)
    FOnCompressFile(*this, ProgressValue(Sender.Position()), ProgressValue(FPendingSize));
}

void TOvraZip::SetCompressionType(TZipCompressionType value) {
  FCompressionType = value == ctUnknown ? ctNormal : value;
}

void TOvraZip::SetActive(bool value) {
  if (FFileName.empty()) return;
  if (value)
    OpenArchiveFile(FFileName);
  else
    CloseArchive();
}

std::string TOvraZip::EntryFileName(const std::string& name) const {
  std::string s = LocalEntryPath(name);
  return s.substr(FileNameStart(s));
}

std::string TOvraZip::EntryFolderPath(const std::string& name) const {
  std::string s = LocalEntryPath(name);
  return s.substr(0, FileNameStart(s));
}

std::string TOvraZip::EntryTargetPath(const TOvraZipEntriesEntry& entry,
                                      const std::string& folder) const {
  const std::string name = DecodedName(entry.CentralHeader);
  return folder + rtl::os::PathDelim + EntryFolderPath(name) + EntryFileName(name);
}

}  // namespace ovrazip
