// Adding files from disk: one file under a given name, or a folder tree
// filtered by a mask, named relative to a root folder, as one batch.
#include "write/AddFiles.h"

#include <optional>
#include <string>

#include "OvraZip/ZipComponent.h"
#include "archive/ArchiveState.h"
#include "archive/Batch.h"
#include "archive/FileMetadata.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "write/AddQueue.h"
#include "write/AddStream.h"
#include "write/EntryEncryption.h"

namespace ovrazip {

namespace {

// The queue of the running AddAsOneChange, if any.
TAddQueue* RunningQueue(TOvraZipEntries& entries) { return entries.OwnerZip()->State().AddQueue(); }

// The queue of the outermost run, for as long as it lasts.
class TQueueScope {
 public:
  TQueueScope(TOvraZip& zip, TAddQueue*& queue) : FQueue(queue), FOwn(queue == nullptr) {
    if (!FOwn) return;
    FOwned = std::make_unique<TAddQueue>(zip);
    queue = FOwned.get();
  }
  ~TQueueScope() {
    if (FOwn) FQueue = nullptr;
  }
  TQueueScope(const TQueueScope&) = delete;
  TQueueScope& operator=(const TQueueScope&) = delete;

 private:
  TAddQueue*& FQueue;
  bool FOwn;
  std::unique_ptr<TAddQueue> FOwned;
};

}  // namespace

void AddAsOneChange(TOvraZipEntries& entries, const std::function<void()>& adds) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("add files");
  RequireEncryptionPassword(zip);  // before any file is packed
  // One change for the whole run, also when it fails part-way.
  try {
    // One copy of the archive and one directory write for the whole run.
    TChangeScope change(zip.State());
    TBatchScope batch(zip.State());
    TDeferredTail deferred(zip.State());
    TQueueScope queue(zip, zip.State().AddQueue());
    try {
      adds();
      WriteQueuedAdds(entries);
    } catch (...) {
      // What was queued before the failure is added, as if added at once.
      try {
        WriteQueuedAdds(entries);
      } catch (...) {
      }
      deferred.WriteAfterFailure();
      throw;
    }
    deferred.Write();
    change.Commit();
  } catch (...) {
    zip.NotifyChange(&zip, zcAdded);
    throw;
  }
  zip.NotifyChange(&zip, zcAdded);
}

bool AddFolderTree(TOvraZipEntries& entries, const std::string& Folder,
                   const std::string& RootFolder, const std::string& Mask, bool WithSubFolders) {
  entries.OwnerZip()->RequireOpenArchive("add a folder");
  bool result = false;
  AddAsOneChange(
      entries, [&] { result = AddFolderWalk(entries, Folder, RootFolder, Mask, WithSubFolders); });
  return result;
}

bool AddFolderWalk(TOvraZipEntries& entries, const std::string& Folder,
                   const std::string& RootFolder, const std::string& Mask, bool WithSubFolders) {
  const TOvraZip& zip = *entries.OwnerZip();
  const bool withFolderEntries = zip.StoreFolders() && zip.StoreRelativePath();
  const std::string folderPrefix = Folder + rtl::os::PathDelim;
  rtl::os::TFileSearch search(folderPrefix + "*.*", rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  while (search.Next(item)) {
    if (item.Name == "..") continue;
    if (item.Name == ".") {
      // The listed folder's own entry, when the root lies above it.
      if (withFolderEntries)
        QueueFolderEntries(entries, entries.StripRootFolder(folderPrefix, RootFolder),
                           FoundAttributes(item), FoundDate(item), Folder);
      continue;
    }
    const std::string path = folderPrefix + item.Name;
    if ((item.Attr & rtl::os::faDirectory) != 0) {
      if (withFolderEntries)
        QueueFolderEntries(entries, entries.StripRootFolder(path + rtl::os::PathDelim, RootFolder),
                           FoundAttributes(item), FoundDate(item), path);
      if (WithSubFolders) AddFolderWalk(entries, path, RootFolder, Mask, WithSubFolders);
      continue;
    }
    if (rtl::MatchesFileMask(path, Mask))
      QueueFileEntry(entries, path, entries.StripRootFolder(path, RootFolder), &item);
  }
  return true;
}

TOvraZipEntriesEntry* AddFileEntry(TOvraZipEntries& entries, const std::string& FilePath,
                                   const std::string& EntryName) {
  WriteQueuedAdds(entries);
  rtl::os::TFileSearch search(FilePath, rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  if (!search.Next(item)) return nullptr;
  rtl::TFileStream file(FilePath, rtl::fmOpenRead | rtl::fmShareDenyNone);
  const std::optional<TFileOrigin> origin = FileOriginFor(*entries.OwnerZip(), FilePath);
  return AddStreamEntry(entries, EntryName, FoundAttributes(item), FoundDate(item), file,
                        origin ? &*origin : nullptr);
}

void QueueFileEntry(TOvraZipEntries& entries, const std::string& FilePath,
                    const std::string& EntryName, const rtl::os::TSearchRec* Found) {
  TQueuedAdd add;
  add.Path = FilePath;
  add.Name = EntryName;
  if (Found != nullptr) {
    add.Found = true;
    add.Attributes = FoundAttributes(*Found);
    add.Date = FoundDate(*Found);
    add.FoundSize = Found->Size;
  }
  Queue(entries, std::move(add));
}

void QueueFolderEntries(TOvraZipEntries& entries, const std::string& EntryName, uint16_t Attributes,
                        rtl::TDateTime Date, const std::string& FolderPath) {
  TQueuedAdd add;
  add.Folder = true;
  add.Path = FolderPath;
  add.Name = EntryName;
  add.Attributes = Attributes;
  add.Date = Date;
  Queue(entries, std::move(add));
}

void Queue(TOvraZipEntries& entries, TQueuedAdd add) {
  TOvraZip& zip = *entries.OwnerZip();
  const int level = ZlibLevel(zip.CompressionType());
  if (TAddQueue* running = RunningQueue(entries)) {
    running->Push(std::move(add));
    if (running->Full()) WriteWindow(entries, *running, running->Rotate(zip.State().Pool(), level));
    return;
  }
  TAddQueue once(zip);
  once.Push(std::move(add));
  WriteWindow(entries, once, once.Finish(zip.State().Pool(), level));
}

void WriteQueuedAdds(TOvraZipEntries& entries) {
  TAddQueue* running = RunningQueue(entries);
  if (running == nullptr || running->Empty()) return;
  TOvraZip& zip = *entries.OwnerZip();
  WriteWindow(entries, *running,
              running->Finish(zip.State().Pool(), ZlibLevel(zip.CompressionType())));
}

void WriteWindow(TOvraZipEntries& entries, TAddQueue& queue, std::vector<TQueuedAdd> window) {
  // Out of the queue: the adds below find it without them.
  try {
    for (TQueuedAdd& add : window) {
      if (add.Large) queue.Settle();  // its blocks need the threads
      WriteQueued(entries, add);
      add = TQueuedAdd();  // its memory and file go now
    }
  } catch (...) {
    queue.Drop();  // nothing after a failed add is added
    throw;
  }
}

void WriteQueued(TOvraZipEntries& entries, TQueuedAdd& add) {
  if (add.Folder) {
    AddFolderLevels(entries, add.Name, add.Attributes, add.Date, add.Path);
    return;
  }
  if (add.Missing) return;
  if (add.OpenError) std::rethrow_exception(add.OpenError);
  const TFileOrigin* origin = add.Origin ? &*add.Origin : nullptr;
  if (add.Large) {
    TStreamData data = StreamData(entries, *add.Large);
    AddEntryData(entries, add.Name, add.Attributes, add.Date, data, origin);
  } else {
    AddEntryData(entries, add.Name, add.Attributes, add.Date, *add.Packed, origin);
  }
}

}  // namespace ovrazip
