// TOvraZip: the archive component. Owns the archive stream it opens by name,
// its entry collection and two string lists.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipEntries.h"
#include "OvraZip/ZipRecords.h"
#include "rtl/Component.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"

// FastSave lets an entry be removed by moving the bytes behind it down; it applies only while
// another entry remains. Removing the last entry, or any entry under RebuildAll, writes the
// archive anew.
enum TZipSaveMethod { FastSave, RebuildAll };
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

// The handler types below take the component by reference, so the name must be known before the
// class is defined.
class TOvraZip;

using TOnDecompressFile = std::function<void(TOvraZip& Sender, int32_t Current, int32_t Total)>;
using TOnCompressFile = std::function<void(TOvraZip& Sender, int32_t Current, int32_t Total)>;
using TOnZipChange = std::function<void(TOvraZip& Sender, int32_t ChangeType)>;
using TOnZipOpen = std::function<void(TOvraZip& Sender, int32_t Current, int32_t Total)>;
using TOnAddItem = std::function<void(TOvraZip& Sender, const std::string& ItemName)>;
using TOnRebuildZip = std::function<void(TOvraZip& Sender, int32_t Current, int32_t Total)>;
using TOnRemoveItems = std::function<void(TOvraZip& Sender, int32_t Current, int32_t Total)>;
using TOnOverwriteFile =
    std::function<void(TOvraZip& Sender, std::string& FileName, TOverwriteAction& Action)>;
// An entry that ExtractSelectedTo could not write while ContinueOnError is set.
using TOnExtractError =
    std::function<void(TOvraZip& Sender, TOvraZipEntriesEntry& Entry, const std::exception& Error)>;

// Change codes passed to OnZipChange.
constexpr int32_t zcClosed = 0;
constexpr int32_t zcOpened = 1;
constexpr int32_t zcAdded = 2;
constexpr int32_t zcRemoved = 3;

// The unique_ptr members make the component impossible to copy. The entry collection belongs to it
// and reaches back to it, so entries must not be used after the component is gone.
class TOvraZip : public rtl::TComponent {
 public:
  explicit TOvraZip(rtl::TComponent* owner);
  ~TOvraZip() override;

  // Removing an entry calls this with zcRemoved as its last step, when list and archive agree
  // again, and leaves the call out inside a batch.
  virtual void NotifyChange(TOvraZip* Sender, int32_t ChangeType);

  // Opening and closing (Component.cpp).
  void OpenArchiveFile(const std::string& path);
  void OpenNamedFile(const std::string& path);
  void OpenArchiveStream(std::unique_ptr<rtl::TStream> stream);
  // Also the way out when a rebuilt archive is not recognised on reloading: it is closed before
  // the error is raised, so no partial list stays in use.
  void CloseArchive();
  // Entry removal asks for the name before it deletes anything from the list, so a failure here
  // leaves the list unchanged.
  std::string MakeTempFileName();
  void ReportDecompressProgress(rtl::TStream& Sender);
  void ReportCompressProgress(rtl::TStream& Sender);
  // Raises an error naming operation unless an archive is open and recognised.
  void RequireOpenArchive(const std::string& operation) const;

  // Name parts in local form (ZipRecords.cpp).
  std::string EntryFileName(const std::string& name) const;
  // Keeps the trailing delimiter, so this and EntryFileName together give the whole local path:
  // "docs/a.txt" splits into the folder "docs" with its delimiter and "a.txt".
  std::string EntryFolderPath(const std::string& name) const;

  // Forwarded to EntryList.
  void SelectMatching(const std::string& Mask) { EntryList->SelectMatching(Mask); }
  // Like the other forwards, this dereferences EntryList unchecked, so the collection must exist
  // by then.
  void ExtractSelectedTo(const std::string& TargetFolder) {
    EntryList->ExtractSelectedTo(TargetFolder);
  }
  bool AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                     const std::string& Mask, bool WithSubFolders) {
    return EntryList->AddFolderTree(Folder, RootFolder, Mask, WithSubFolders);
  }

  // Whole-archive writing (ArchiveWriter.cpp).
  void WriteLocalEntries(rtl::TStream& Target);
  void WriteCentralDirectory(rtl::TStream& Target);
  void WriteEndRecord(rtl::TStream& Target);
  // Rebuilding takes Target's position afterwards as the size of the image, so this must start at
  // the beginning of an image and leave the position at the end of what it wrote.
  void WriteWholeArchive(rtl::TStream& Target);
  void WriteEmptyArchive(rtl::TStream& Target);

  // Published properties.
  const std::string& FileName() const { return FFileName; }
  // Only stores the name; no archive is opened or closed by it.
  void SetFileName(const std::string& value) { FFileName = value; }
  bool IsZipFile() const { return FIsZipFile; }
  // The value is ignored: whether the archive is recognised is found out on opening, not set by a
  // client. SetFileNames and SetComponentVersion ignore their values likewise.
  void SetIsZipFile(bool) {}
  TZipSaveMethod SaveMethod() const { return FSaveMethod; }
  void SetSaveMethod(TZipSaveMethod value) { FSaveMethod = value; }
  bool StoreRelativePath() const { return FStoreRelativePath; }
  void SetStoreRelativePath(bool value) { FStoreRelativePath = value; }
  bool StoreFolders() const { return FStoreFolders; }
  void SetStoreFolders(bool value) { FStoreFolders = value; }
  TZipCompressionType CompressionType() const { return FCompressionType; }
  void SetCompressionType(TZipCompressionType value);
  // Entry removal copies the text out before it moves any bytes, because the comment lies at the
  // end of the archive, which the move overwrites.
  rtl::TStringList& Comment();  // read afresh from the archive
  void SetComment(const rtl::TStringList& value);
  // The archive comment byte for byte, and writing it so, by the rules of
  // SetComment: the Comment list gives every line a CR LF, which a comment
  // carried from one archive to another must not gain.
  std::string CommentText();
  // The end record holds the comment's length in 16 bits, so a comment can have at most 65535
  // bytes.
  void SetCommentText(const std::string& text);
  rtl::TStringList& FileNames();
  void SetFileNames(const rtl::TStringList&) {}
  // Matters to entry removal only when the archive is rebuilt: the image then goes to a temporary
  // file instead of memory.
  bool UseTempFiles() const { return FUseTempFiles; }
  void SetUseTempFiles(bool value) { FUseTempFiles = value; }
  TOverwriteAction OverwriteAction() const { return FOverwriteAction; }
  void SetOverwriteAction(TOverwriteAction value) { FOverwriteAction = value; }
  const std::string& ComponentVersion() const { return FComponentVersion; }
  void SetComponentVersion(const std::string&) {}
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool ApplyAtributes() const { return FApplyAtributes; }
  void SetApplyAtributes(bool value) { FApplyAtributes = value; }
  // The same flag as IsZipFile, so the two cannot disagree.
  bool Active() const { return FIsZipFile; }
  void SetActive(bool value);
  // ExtractSelectedTo goes on past an entry it cannot write, reports it to
  // OnExtractError and raises the first such error at its end.
  bool ContinueOnError() const { return FContinueOnError; }
  void SetContinueOnError(bool value) { FContinueOnError = value; }

  // Published events.
  const TOnDecompressFile& OnDecompressFile() const { return FOnDecompressFile; }
  // An empty function removes the handler. Code that raises an event must test it first, since
  // calling an empty std::function throws.
  void SetOnDecompressFile(TOnDecompressFile h) { FOnDecompressFile = std::move(h); }
  const TOnCompressFile& OnCompressFile() const { return FOnCompressFile; }
  void SetOnCompressFile(TOnCompressFile h) { FOnCompressFile = std::move(h); }
  const TOnZipChange& OnZipChange() const { return FOnZipChange; }
  void SetOnZipChange(TOnZipChange h) { FOnZipChange = std::move(h); }
  const TOnZipOpen& OnZipOpen() const { return FOnZipOpen; }
  void SetOnZipOpen(TOnZipOpen h) { FOnZipOpen = std::move(h); }
  const TOnAddItem& OnAddItem() const { return FOnAddItem; }
  void SetOnAddItem(TOnAddItem h) { FOnAddItem = std::move(h); }
  const TOnRebuildZip& OnRebuildZip() const { return FOnRebuildZip; }
  void SetOnRebuildZip(TOnRebuildZip h) { FOnRebuildZip = std::move(h); }
  const TOnRemoveItems& OnRemoveItems() const { return FOnRemoveItems; }
  // When entries are removed by a rebuild in memory, Total is the last index, not the count: with
  // 4 entries left, Current runs from 0 to 3 and Total is 3.
  void SetOnRemoveItems(TOnRemoveItems h) { FOnRemoveItems = std::move(h); }
  const TOnOverwriteFile& OnOverwriteFile() const { return FOnOverwriteFile; }
  // The handler gets FileName and Action by reference, so what it assigns to them goes back to the
  // code that raised the event.
  void SetOnOverwriteFile(TOnOverwriteFile h) { FOnOverwriteFile = std::move(h); }
  const TOnExtractError& OnExtractError() const { return FOnExtractError; }
  void SetOnExtractError(TOnExtractError h) { FOnExtractError = std::move(h); }

  // State shared with the entry collection and the writers.
  std::unique_ptr<TOvraZipEntries> EntryList;
  bool NamesStale = true;
  // 32 bits wide, like the offsets in the records, so it cannot hold a position of 4 GiB or more.
  uint32_t EndRecordAt = 0;
  TCentralDirectoryEnd EndRecord;
  uint32_t CommentAt = 0;
  rtl::TStringList CommentLines;
  rtl::TStringList NameList;
  int32_t PendingSize = 0;
  bool InBatch = false;
  std::vector<uint32_t> NewLocalOffsets;
  TCentralDirectoryEnd NewEndRecord;
  // Declared after EntryList and so destroyed before it, unless the destructor releases them
  // sooner; destroying the collection must not rely on the stream.
  std::unique_ptr<rtl::TStream> ArchiveStream;

 private:
  void WriteComment(const std::string& text);

  bool FIsZipFile = false;
  std::string FFileName;
  TZipSaveMethod FSaveMethod = FastSave;
  bool FStoreRelativePath = true;
  bool FStoreFolders = true;
  TZipCompressionType FCompressionType = ctMaximum;
  bool FUseTempFiles = false;
  TOverwriteAction FOverwriteAction = oaSkip;
  std::string FComponentVersion = "2.0";
  bool FReadOnly = false;
  bool FApplyAtributes = true;
  bool FContinueOnError = false;

  TOnDecompressFile FOnDecompressFile;
  TOnCompressFile FOnCompressFile;
  TOnZipChange FOnZipChange;
  TOnZipOpen FOnZipOpen;
  TOnAddItem FOnAddItem;
  TOnRebuildZip FOnRebuildZip;
  TOnRemoveItems FOnRemoveItems;
  TOnOverwriteFile FOnOverwriteFile;
  TOnExtractError FOnExtractError;
};
