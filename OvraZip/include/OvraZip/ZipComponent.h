// TOvraZip: the archive component. Owns its entry collection, the list of
// names and the state of the open archive, which holds the archive stream
// it opens by name. A component, its entries and
// its streams are used by one thread at a time: it takes no locks, and its
// events come on the thread that called the operation, whatever Threads is.
// Its members are defined in archive/Component.cpp; the layers below see
// the open archive through that state (State()).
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
#include "rtl/ThreadPool.h"

namespace ovrazip {

class TArchiveState;

enum TZipSaveMethod { FastSave, RebuildAll };
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

class TOvraZip;

// Progress events count bytes in 32 bits: larger counts stay at the top.
int32_t ProgressValue(int64_t bytes);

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

// Asked on the calling thread when an encrypted entry is to be read and no
// Password is set; a handler that sets Password and Given makes it the
// archive's Password for the entries after it too. It is asked once for the
// open archive (while an extraction is planned, before its threads start):
// with no password given, each encrypted entry fails as EZipPasswordRequired.
using TOnZipPassword = std::function<void(TOvraZip& Sender, const std::string& EntryName,
                                          std::string& Password, bool& Given)>;

// Change codes passed to OnZipChange.
constexpr int32_t zcClosed = 0;
constexpr int32_t zcOpened = 1;
constexpr int32_t zcAdded = 2;
constexpr int32_t zcRemoved = 3;

// Changes of an archive file are written beside it, under its name followed
// by ".ovz-" and 32 hexadecimal digits, and renamed over it. Removes what a
// killed change of the archive at path left there (write/StagedArchive.cpp).
void RemoveStagedLeftovers(const std::string& path);

// Whether this build reads and writes entries of the compression method:
// stored and deflate always; bzip2 (12), LZMA (14), Zstandard (93) and xz
// (95) where it was built with their libraries.
bool MethodAvailable(uint16_t method);

class TOvraZip : public rtl::TComponent {
 public:
  explicit TOvraZip(rtl::TComponent* owner);
  ~TOvraZip() override;

  virtual void NotifyChange(TOvraZip* Sender, int32_t ChangeType);

  // Opening and closing.
  void OpenArchiveFile(const std::string& path);
  void OpenNamedFile(const std::string& path);
  void OpenArchiveStream(std::unique_ptr<rtl::TStream> stream);
  // Opens path for reading only, whatever its attributes: nothing can be
  // written through it. Raises EZipNotFound when there is no such file.
  void OpenReadOnly(const std::string& path);
  void CloseArchive();
  std::string MakeTempFileName();
  void ReportDecompressProgress(rtl::TStream& Sender);
  void ReportCompressProgress(rtl::TStream& Sender);
  // Raises an error naming operation unless an archive is open and recognised.
  void RequireOpenArchive(const std::string& operation) const;
  // The open archive has no end record: its entries were found by the walk
  // over its local headers, and whatever the lost directory held is unknown.
  bool FoundByScan() const;

  // Name parts in local form.
  std::string EntryFileName(const std::string& name) const;
  std::string EntryFolderPath(const std::string& name) const;
  // Where the entry goes when extracted under folder.
  std::string EntryTargetPath(const TOvraZipEntriesEntry& entry, const std::string& folder) const;

  // The entries of the open archive, owned by the component; a range.
  TOvraZipEntries& EntryList() const { return *FEntryList; }
  // What the component's layers see of the open archive; its header is
  // internal (archive/ArchiveState.h).
  TArchiveState& State() const { return *FState; }

  // How the open archive's directory was read, for a caller that refuses an
  // archive read only in part or with doubts (DirectoryFacts.cpp).
  struct TDirectoryFacts {
    bool FromEndRecord = false;       // else rebuilt by a walk over local headers
    uint64_t EndRecordEntries = 0;    // the entry count the end records give
    bool DirectoryReadWhole = false;  // its size leaves no header unread
    bool EntriesOverlap = false;      // entries share bytes (see Overlapping)
    // The last open found an end record whose directory does not read: the
    // file counts as no archive but is a damaged one. Why, as the message of
    // an EZipDamaged; empty when that was not so.
    std::string DirectoryDamage;
    // More entries than the end record counts: past 65,535 without ZIP64
    // records, read as the directory's size says.
    bool CountFromDirectorySize = false;
  };
  TDirectoryFacts DirectoryFacts() const;

  // Forwarded to EntryList.
  void SelectMatching(const std::string& Mask) { FEntryList->SelectMatching(Mask); }
  void ExtractSelectedTo(const std::string& TargetFolder) {
    FEntryList->ExtractSelectedTo(TargetFolder);
  }
  bool AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                     const std::string& Mask, bool WithSubFolders) {
    return FEntryList->AddFolderTree(Folder, RootFolder, Mask, WithSubFolders);
  }

  // Whole-archive writing (write/ArchiveWriter.cpp): the local records copied
  // from the open archive, then the directory tail pointing at the copies.
  void WriteWholeArchive(rtl::TStream& Target);
  void WriteEmptyArchive(rtl::TStream& Target);

  // Replacing one entry's data (write/ReplaceData.cpp): the entry at Index gets
  // the bytes of Source from its position on, with their CRC-32 and sizes,
  // and keeps its place, name, time, attributes, extra fields and comment;
  // every other entry's local record and data are copied byte for byte in
  // their order, and the archive comment stays. Stored data stays stored,
  // any other is deflated at CompressionType.
  void ReplaceEntryData(int32_t Index, rtl::TStream& Source);
  // The archive ReplaceEntryData would make, written into Target, an empty
  // stream, and flushed; the open archive, which may be open for
  // reading only, is not written. One pass: the other records are copied
  // straight from the archive into Target.
  void WriteWithEntryData(int32_t Index, rtl::TStream& Source, rtl::TStream& Target);

  // Published properties.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value) { FFileName = value; }
  bool IsZipFile() const { return FIsZipFile; }
  void SetIsZipFile(bool) {}
  TZipSaveMethod SaveMethod() const { return FSaveMethod; }
  void SetSaveMethod(TZipSaveMethod value) { FSaveMethod = value; }
  bool StoreRelativePath() const { return FStoreRelativePath; }
  void SetStoreRelativePath(bool value) { FStoreRelativePath = value; }
  bool StoreFolders() const { return FStoreFolders; }
  void SetStoreFolders(bool value) { FStoreFolders = value; }
  TZipCompressionType CompressionType() const { return FCompressionType; }
  void SetCompressionType(TZipCompressionType value);
  // The method adds pack new entries with, at CompressionType's nearest
  // level: deflate (8, the default), stored (0) or another that
  // MethodAvailable gives (else EZipArgument). Empty data is stored;
  // ReplaceEntryData deflates.
  uint16_t PackMethod() const { return FPackMethod; }
  void SetPackMethod(uint16_t value);
  rtl::TStringList& Comment();  // read afresh from the archive
  void SetComment(const rtl::TStringList& value);
  // The archive comment byte for byte, and writing it so, by the rules of
  // SetComment: the Comment list gives every line a CR LF, which a comment
  // carried from one archive to another must not gain.
  std::string CommentText();
  void SetCommentText(const std::string& text);
  rtl::TStringList& FileNames();
  void SetFileNames(const rtl::TStringList&) {}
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
  bool Active() const { return FIsZipFile; }
  void SetActive(bool value);
  // ExtractSelectedTo goes on past an entry it cannot write, reports it to
  // OnExtractError and raises the first such error at its end.
  bool ContinueOnError() const { return FContinueOnError; }
  void SetContinueOnError(bool value) { FContinueOnError = value; }
  // Extraction gives each file and folder entry's modification time (an
  // NTFS or extended-timestamp field's, else the DOS time as local time),
  // a folder's after its contents. Off: files keep the time of extraction.
  bool RestoreTimes() const { return FRestoreTimes; }
  void SetRestoreTimes(bool value) { FRestoreTimes = value; }
  // Where files carry permission bits (not on Windows): extraction gives
  // files and folders of entries made on Unix their rwxrwxrwx bits, less the
  // umask, never setuid, setgid or sticky, a folder's after its contents;
  // adding stores host Unix, the file's mode in the high 16 bits of the
  // external attributes and an extended-timestamp field, as Info-ZIP does.
  bool UnixModes() const { return FUnixModes; }
  void SetUnixModes(bool value) { FUnixModes = value; }
  // How many threads read and deflate in adds, and inflate in
  // ExtractSelectedTo and TestSelected, at once; 0 (the default) takes the
  // number of processors the process may use, 1 does everything on the
  // calling thread. The archive written, the files extracted, the events and
  // the errors are the same for any number.
  int Threads() const { return FThreads; }
  void SetThreads(int value);
  // Runs on pool's threads, Threads() of them, instead of starting threads of
  // its own: components used one after another share one set (a pool runs
  // one call at a time). SetThreads with another count leaves it.
  void ShareThreads(std::shared_ptr<rtl::TThreadPool> pool);

  // The password for encrypted entries, set before or after the archive
  // opens. It is never written out or logged, and is wiped when the open
  // archive closes and when the component goes.
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& value);
  // Adds encrypt every new file entry with Password by WinZip AES, 256-bit
  // (AE-2); an add with no Password raises. Folder entries stay plain.
  // Adds only: ReplaceEntryData leaves a plain entry plain (and refuses an
  // encrypted one).
  bool EncryptNewEntries() const { return FEncryptNewEntries; }
  void SetEncryptNewEntries(bool value) { FEncryptNewEntries = value; }

  // Published events.
  const TOnDecompressFile& OnDecompressFile() const { return FOnDecompressFile; }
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
  void SetOnRemoveItems(TOnRemoveItems h) { FOnRemoveItems = std::move(h); }
  const TOnOverwriteFile& OnOverwriteFile() const { return FOnOverwriteFile; }
  void SetOnOverwriteFile(TOnOverwriteFile h) { FOnOverwriteFile = std::move(h); }
  const TOnExtractError& OnExtractError() const { return FOnExtractError; }
  void SetOnExtractError(TOnExtractError h) { FOnExtractError = std::move(h); }
  const TOnZipPassword& OnZipPassword() const { return FOnZipPassword; }
  void SetOnZipPassword(TOnZipPassword h) { FOnZipPassword = std::move(h); }

 private:
  void WriteComment(const std::string& text);

  // Declared first: the entry list, made after it, sees it.
  std::unique_ptr<TArchiveState> FState;
  std::unique_ptr<TOvraZipEntries> FEntryList;
  int FThreads = 0;
  rtl::TStringList FNameList;

  bool FIsZipFile = false;
  std::string FFileName;
  TZipSaveMethod FSaveMethod = FastSave;
  bool FStoreRelativePath = true;
  bool FStoreFolders = true;
  TZipCompressionType FCompressionType = ctMaximum;
  uint16_t FPackMethod = 8;
  bool FUseTempFiles = false;
  TOverwriteAction FOverwriteAction = oaSkip;
  std::string FComponentVersion = "2.0";
  bool FReadOnly = false;
  bool FApplyAtributes = true;
  bool FContinueOnError = false;
  bool FRestoreTimes = false;
  bool FUnixModes = false;
  std::string FPassword;
  bool FEncryptNewEntries = false;

  TOnDecompressFile FOnDecompressFile;
  TOnCompressFile FOnCompressFile;
  TOnZipChange FOnZipChange;
  TOnZipOpen FOnZipOpen;
  TOnAddItem FOnAddItem;
  TOnRebuildZip FOnRebuildZip;
  TOnRemoveItems FOnRemoveItems;
  TOnOverwriteFile FOnOverwriteFile;
  TOnExtractError FOnExtractError;
  TOnZipPassword FOnZipPassword;
};

}  // namespace ovrazip
