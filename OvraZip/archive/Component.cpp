// TOvraZip: settings, opening and closing, the archive comment, the list of
// names, temporary file names and progress reporting.
#include <algorithm>
#include <climits>

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "archive/Batch.h"
#include "codec/Unpacker.h"
#include "codec/ZlibStreams.h"
#include "format/Errors.h"
#include "format/Records.h"
#include "format/ZipFormat.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Secret.h"
#include "write/ArchiveLayout.h"
#include "write/ArchiveWriter.h"
#include "write/ReplaceData.h"
#include "write/TempFiles.h"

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
      FState(std::make_unique<TArchiveState>(*this)),
      FEntryList(std::make_unique<TOvraZipEntries>(this)) {}

TOvraZip::~TOvraZip() {
  FState->DropArchive();
  FEntryList.reset();
  rtl::Wipe(FPassword);
}

void TOvraZip::SetPassword(const std::string& value) {
  rtl::Wipe(FPassword);
  FPassword = value;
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
  FState->SetOpenedByName(FIsZipFile);
}

void TOvraZip::OpenArchiveStream(std::unique_ptr<rtl::TStream> stream) {
  FState->SetArchive(std::move(stream));
  FState->ForgetComment();
  try {
    FEntryList->LoadDirectory(FState->Archive());
  } catch (const EZipUnsupported&) {
    CloseArchive();  // refused whole: nothing of it stays open
    throw;
  } catch (const EZipDamaged&) {
    CloseArchive();
    throw;
  }
  FIsZipFile = FEntryList->LooksLikeZip();
  if (!FIsZipFile) CloseArchive();
  FState->SetNamesStale(true);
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
  // A password set before an archive is opened is for that archive.
  if (FState->HasArchive()) rtl::Wipe(FPassword);
  FEntryList->Clear();
  FState->DropArchive();
  FIsZipFile = false;
  FState->SetNamesStale(true);
  FReadOnly = false;
  NotifyChange(this, zcClosed);
}

bool TOvraZip::FoundByScan() const { return FIsZipFile && !FState->Layout().HasEndRecord(); }

void TOvraZip::SetThreads(int value) {
  if (value == FThreads) return;
  FThreads = value < 0 ? 0 : value;
  FState->DropPool();
}

void TOvraZip::ShareThreads(std::shared_ptr<rtl::TThreadPool> pool) {
  FThreads = pool->Threads();
  FState->SharePool(std::move(pool));
}

void TOvraZip::RequireOpenArchive(const std::string& operation) const {
  if (!FIsZipFile || !FState->HasArchive())
    throw EZipState("No archive is open: cannot " + operation);
}

std::string TOvraZip::CommentText() {
  const TArchiveLayout& layout = FState->Layout();
  if (layout.TailPending()) return layout.PendingComment();
  const uint16_t length = layout.EndRecord().ZipFileCommentLength;
  if (!FIsZipFile || !FState->HasArchive() || length == 0) return "";
  std::string text(length, '\0');
  rtl::TStream& archive = FState->Archive();
  archive.SetPosition(layout.CommentAt());
  text.resize(static_cast<size_t>(std::max(0, archive.Read(text.data(), length))));
  return text;
}

rtl::TStringList& TOvraZip::Comment() {
  rtl::TStringList& lines = FState->CommentLines();
  lines.Clear();
  const std::string text = CommentText();
  if (!text.empty()) lines.SetText(text);
  return lines;
}

void TOvraZip::SetComment(const rtl::TStringList& value) {
  const std::string text = value.Text();
  if (text == FState->CommentLines().Text()) return;
  WriteComment(text);
  if (FIsZipFile) FState->CommentLines().Assign(value);
}

void TOvraZip::SetCommentText(const std::string& text) {
  WriteComment(text);
  if (FIsZipFile) FState->CommentLines().SetText(text);
}

void TOvraZip::WriteComment(const std::string& text) {
  if (FIsZipFile) {
    if (text.size() > kMaxField16)
      throw EZipArgument("Archive comment too long: " + std::to_string(text.size()) +
                         " bytes, at most 65535 fit");
    // A directory rebuilt from the local headers has no end record in the
    // stream yet; writing one at the scan's end could cut off what follows.
    if (!FState->Layout().HasEndRecord())
      throw EZipState(
          "Cannot write the comment: the archive has no end record (its directory was rebuilt "
          "from the local headers)");
  }
  FState->ForgetComment();
  if (!FIsZipFile) return;
  TChangeScope change(*FState);
  FState->WritePendingTail();
  FState->Layout().WriteComment(FState->WritableArchive(), text);
  change.Commit();
}

rtl::TStringList& TOvraZip::FileNames() {
  if (FState->NamesStale()) {
    FNameList.Clear();
    for (const TOvraZipEntriesEntry& entry : *FEntryList) {
      const std::string& name = entry.CentralHeader.FileName;
      FNameList.Add(EntryFolderPath(name) + EntryFileName(name));
    }
    FState->SetNamesStale(false);
  }
  return FNameList;
}

std::string TOvraZip::MakeTempFileName() {
  const std::string name = MakeComponentTempFile();
  return name.empty() ? rtl::os::GetCurrentDir() : name;
}

void TOvraZip::ReportDecompressProgress(rtl::TStream& Sender) {
  if (FOnDecompressFile)
    FOnDecompressFile(*this, ProgressValue(Sender.Position()),
                      ProgressValue(FState->PendingSize()));
}

void TOvraZip::ReportCompressProgress(rtl::TStream& Sender) {
  if (FOnCompressFile)
    FOnCompressFile(*this, ProgressValue(Sender.Position()), ProgressValue(FState->PendingSize()));
}

void TOvraZip::SetCompressionType(TZipCompressionType value) {
  FCompressionType = value == ctUnknown ? ctNormal : value;
}

bool MethodAvailable(uint16_t method) { return TUnpacker::Supports(method); }

void TOvraZip::SetPackMethod(uint16_t value) {
  if (!MethodAvailable(value))
    throw EZipArgument("Compression method " + std::to_string(value) +
                       " cannot be written by this build");
  FPackMethod = value;
}

void TOvraZip::SetActive(bool value) {
  if (FFileName.empty()) return;
  if (value)
    OpenArchiveFile(FFileName);
  else
    CloseArchive();
}

void TOvraZip::WriteWholeArchive(rtl::TStream& Target) {
  WriteLocalEntries(*FState, Target);
  FState->Layout().WriteImageTail(Target, *FEntryList, Comment().Text(),
                                  [this](int32_t c, int32_t t) {
                                    if (FOnRebuildZip) FOnRebuildZip(*this, c, t);
                                  });
}

void TOvraZip::WriteEmptyArchive(rtl::TStream& Target) {
  TCentralDirectoryEnd empty;
  empty.EndOfCentralDirSignature = EndOfCentralDirSignature;
  empty.WriteFixed(Target);
}

void TOvraZip::ReplaceEntryData(int32_t Index, rtl::TStream& Source) {
  ovrazip::ReplaceEntryData(*FState, Index, Source);
}

void TOvraZip::WriteWithEntryData(int32_t Index, rtl::TStream& Source, rtl::TStream& Target) {
  ovrazip::WriteWithEntryData(*FState, Index, Source, Target);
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
