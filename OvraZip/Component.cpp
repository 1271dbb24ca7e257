// TOvraZip: settings, opening and closing, the archive comment, the list of
// names, temporary file names and progress reporting.
#include <algorithm>

#include "OvraZip/ZipComponent.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

// Keeps one archive stream, the entry list read from it and the end record's position in step, and
// reports each open and close through NotifyChange. Opening by path ends in OpenArchiveStream,
// which has the entry list load the directory and closes again if the data is no zip. Comment text
// is read from and written to the stream itself, at the offsets held in CommentAt and EndRecordAt.
// The name list is a cache that is refilled on demand once NamesStale is set.
TOvraZip::TOvraZip(rtl::TComponent* owner)
    : rtl::TComponent(owner), EntryList(std::make_unique<TOvraZipEntries>(this)) {}

TOvraZip::~TOvraZip() {
  ArchiveStream.reset();
  EntryList.reset();
}

void TOvraZip::NotifyChange(TOvraZip* /*Sender*/, int32_t ChangeType) {
  if (FOnZipChange) FOnZipChange(*this, ChangeType);
}

// The old archive is closed before the new path is tried, so a failed open leaves nothing open.
// FFileName changes only when no exception was thrown, and SetActive reopens from it.
void TOvraZip::OpenArchiveFile(const std::string& path) {
  CloseArchive();
  OpenNamedFile(path);
  FFileName = path;
}

void TOvraZip::OpenNamedFile(const std::string& path) {
  rtl::os::TSearchRec found;
  {
    rtl::os::TFileSearch search(path, rtl::os::faAnyFile);
    if (!search.Next(found)) throw rtl::Exception("File \"" + path + "\" not found!");
  }
  const bool readOnly = (found.Attr & rtl::os::faReadOnly) != 0;
  const uint32_t access = readOnly ? rtl::fmOpenRead : rtl::fmOpenReadWrite;
  auto stream = std::make_unique<rtl::TFileStream>(path, access | rtl::fmShareDenyNone);
  // Set after CloseArchive has cleared the flag and the stream has opened.
  FReadOnly = readOnly;
  OpenArchiveStream(std::move(stream));
}

void TOvraZip::OpenArchiveStream(std::unique_ptr<rtl::TStream> stream) {
  ArchiveStream = std::move(stream);
  CommentLines.Clear();
  EntryList->LoadDirectory(*ArchiveStream);
  FIsZipFile = EntryList->LooksLikeZip;
  // For data that is no zip, listeners get zcClosed here and still get zcOpened below.
  if (!FIsZipFile) CloseArchive();
  NamesStale = true;
  NotifyChange(this, zcOpened);
}

void TOvraZip::CloseArchive() {
  EntryList->Clear();
  ArchiveStream.reset();
  FIsZipFile = false;
  NamesStale = true;
  FReadOnly = false;
  NotifyChange(this, zcClosed);
}

void TOvraZip::RequireOpenArchive(const std::string& operation) const {
  if (!FIsZipFile || !ArchiveStream)
    throw rtl::Exception("No archive is open: cannot " + operation);
}

// Moves the stream position. A short read shortens the text, and a negative count gives an empty
// one.
std::string TOvraZip::CommentText() {
  const uint16_t length = EndRecord.ZipFileCommentLength;
  if (!FIsZipFile || !ArchiveStream || length == 0) return "";
  std::string text(length, '\0');
  ArchiveStream->SetPosition(CommentAt);
  text.resize(static_cast<size_t>(std::max(0, ArchiveStream->Read(text.data(), length))));
  return text;
}

// The returned list is shared and refilled from the stream on each call. AddStreamFast takes the
// text before it overwrites that part of the archive.
rtl::TStringList& TOvraZip::Comment() {
  CommentLines.Clear();
  const std::string text = CommentText();
  if (!text.empty()) CommentLines.SetText(text);
  return CommentLines;
}

void TOvraZip::SetComment(const rtl::TStringList& value) {
  const std::string text = value.Text();
  if (text == CommentLines.Text()) return;
  WriteComment(text);
  if (FIsZipFile) CommentLines.Assign(value);
}

void TOvraZip::SetCommentText(const std::string& text) {
  WriteComment(text);
  if (FIsZipFile) CommentLines.SetText(text);
}

void TOvraZip::WriteComment(const std::string& text) {
  if (FIsZipFile) {
    if (text.size() > 0xFFFF)
      throw rtl::Exception("Archive comment too long: " + std::to_string(text.size()) +
                           " bytes, at most 65535 fit");
    // A directory rebuilt from the local headers has no end record in the
    // stream yet; writing one at the scan's end could cut off what follows.
    if (CommentAt == 0)
      throw rtl::Exception(
          "Cannot write the comment: the archive has no end record (its directory was rebuilt "
          "from the local headers)");
  }
  // Both checks come before this first change, so a refused comment leaves lines and archive as
  // they were.
  CommentLines.Clear();
  if (!FIsZipFile) return;
  EndRecord.ZipFileCommentLength = static_cast<uint16_t>(text.size());
  // The fixed part is rewritten too because it holds the comment length. With the record at 1000
  // and 5 bytes of text, CommentAt becomes 1022 and the archive ends at 1027.
  ArchiveStream->SetPosition(EndRecordAt);
  EndRecord.WriteFixed(*ArchiveStream);
  CommentAt = static_cast<uint32_t>(ArchiveStream->Position());
  if (!text.empty()) ArchiveStream->WriteString(text);
  // Cuts what a longer old comment would leave behind.
  ArchiveStream->SetSize(ArchiveStream->Position());
  ArchiveStream->Flush();  // a late write failure must not be lost on close
}

rtl::TStringList& TOvraZip::FileNames() {
  if (NamesStale) {
    NameList.Clear();
    for (int i = 0; i < EntryList->Count(); ++i) {
      const std::string& name = EntryList->GetEntry(i)->CentralHeader.FileName;
      NameList.Add(EntryFolderPath(name) + EntryFileName(name));
    }
    NamesStale = false;
  }
  return NameList;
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
    FOnDecompressFile(*this, static_cast<int32_t>(Sender.Position()), PendingSize);
}

// PackSource sets PendingSize, the total reported here, before it starts deflating.
void TOvraZip::ReportCompressProgress(rtl::TStream& Sender) {
  if (FOnCompressFile) FOnCompressFile(*this, static_cast<int32_t>(Sender.Position()), PendingSize);
}

void TOvraZip::SetCompressionType(TZipCompressionType value) {
  FCompressionType = value == ctUnknown ? ctNormal : value;
}

// Without a recorded file name this does nothing. Passing true while open closes and reloads the
// archive.
void TOvraZip::SetActive(bool value) {
  if (FFileName.empty()) return;
  if (value)
    OpenArchiveFile(FFileName);
  else
    CloseArchive();
}
