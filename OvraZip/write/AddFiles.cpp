// Adding files from disk: one file under a given name, or a folder tree
// filtered by a mask, named relative to a root folder, as one batch.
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

namespace ovrazip {

namespace {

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

void TOvraZipEntries::AddAsOneChange(const std::function<void()>& adds) {
  TOvraZip& zip = *OwnerZip();
  zip.RequireOpenArchive("add files");
  // One change for the whole run, also when it fails part-way.
  try {
    // One copy of the archive and one directory write for the whole run.
    TChangeScope change(zip.State());
    TBatchScope batch(zip.State());
    TDeferredTail deferred(zip.State());
    TQueueScope queue(zip, FQueue);
    try {
      adds();
      WriteQueuedAdds();
    } catch (...) {
      // What was queued before the failure is added, as if added at once.
      try {
        WriteQueuedAdds();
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

bool TOvraZipEntries::AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  OwnerZip()->RequireOpenArchive("add a folder");
  bool result = false;
  AddAsOneChange([&] { result = AddFolderWalk(Folder, RootFolder, Mask, WithSubFolders); });
  return result;
}

bool TOvraZipEntries::AddFolderWalk(const std::string& Folder, const std::string& RootFolder,
                                    const std::string& Mask, bool WithSubFolders) {
  const TOvraZip& zip = *OwnerZip();
  const bool withFolderEntries = zip.StoreFolders() && zip.StoreRelativePath();
  const std::string folderPrefix = Folder + rtl::os::PathDelim;
  rtl::os::TFileSearch search(folderPrefix + "*.*", rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  while (search.Next(item)) {
    if (item.Name == "..") continue;
    if (item.Name == ".") {
      // The listed folder's own entry, when the root lies above it.
      if (withFolderEntries)
        QueueFolderEntries(StripRootFolder(folderPrefix, RootFolder), FoundAttributes(item),
                           FoundDate(item), Folder);
      continue;
    }
    const std::string path = folderPrefix + item.Name;
    if ((item.Attr & rtl::os::faDirectory) != 0) {
      if (withFolderEntries)
        QueueFolderEntries(StripRootFolder(path + rtl::os::PathDelim, RootFolder),
                           FoundAttributes(item), FoundDate(item), path);
      if (WithSubFolders) AddFolderWalk(path, RootFolder, Mask, WithSubFolders);
      continue;
    }
    if (rtl::MatchesFileMask(path, Mask))
      QueueFileEntry(path, StripRootFolder(path, RootFolder), &item);
  }
  return true;
}

TOvraZipEntriesEntry* TOvraZipEntries::AddFileEntry(const std::string& FilePath,
                                                    const std::string& EntryName) {
  WriteQueuedAdds();
  rtl::os::TFileSearch search(FilePath, rtl::os::faAnyFile);
  rtl::os::TSearchRec item;
  if (!search.Next(item)) return nullptr;
  rtl::TFileStream file(FilePath, rtl::fmOpenRead | rtl::fmShareDenyNone);
  const std::optional<TFileOrigin> origin = FileOriginFor(*OwnerZip(), FilePath);
  return AddStreamEntry(EntryName, FoundAttributes(item), FoundDate(item), file,
                        origin ? &*origin : nullptr);
}

void TOvraZipEntries::QueueFileEntry(const std::string& FilePath, const std::string& EntryName,
                                     const rtl::os::TSearchRec* Found) {
  TQueuedAdd add;
  add.Path = FilePath;
  add.Name = EntryName;
  if (Found != nullptr) {
    add.Found = true;
    add.Attributes = FoundAttributes(*Found);
    add.Date = FoundDate(*Found);
  }
  Queue(std::move(add));
}

void TOvraZipEntries::QueueFolderEntries(const std::string& EntryName, uint16_t Attributes,
                                         rtl::TDateTime Date, const std::string& FolderPath) {
  TQueuedAdd add;
  add.Folder = true;
  add.Path = FolderPath;
  add.Name = EntryName;
  add.Attributes = Attributes;
  add.Date = Date;
  Queue(std::move(add));
}

void TOvraZipEntries::Queue(TQueuedAdd add) {
  TOvraZip& zip = *OwnerZip();
  const int level = ZlibLevel(zip.CompressionType());
  if (FQueue != nullptr) {
    FQueue->Push(std::move(add));
    if (FQueue->Full()) WriteWindow(*FQueue, FQueue->Rotate(zip.State().Pool(), level));
    return;
  }
  TAddQueue once(zip);
  once.Push(std::move(add));
  WriteWindow(once, once.Finish(zip.State().Pool(), level));
}

void TOvraZipEntries::WriteQueuedAdds() {
  if (FQueue == nullptr || FQueue->Empty()) return;
  TOvraZip& zip = *OwnerZip();
  WriteWindow(*FQueue, FQueue->Finish(zip.State().Pool(), ZlibLevel(zip.CompressionType())));
}

void TOvraZipEntries::WriteWindow(TAddQueue& queue, std::vector<TQueuedAdd> window) {
  // Out of the queue: the adds below find it without them.
  try {
    for (TQueuedAdd& add : window) {
      if (add.Large) queue.Settle();  // its blocks need the threads
      WriteQueued(add);
      add = TQueuedAdd();  // its memory and file go now
    }
  } catch (...) {
    queue.Drop();  // nothing after a failed add is added
    throw;
  }
}

void TOvraZipEntries::WriteQueued(TQueuedAdd& add) {
  if (add.Folder) {
    AddFolderLevels(add.Name, add.Attributes, add.Date, add.Path);
    return;
  }
  if (add.Missing) return;
  if (add.OpenError) std::rethrow_exception(add.OpenError);
  const TFileOrigin* origin = add.Origin ? &*add.Origin : nullptr;
  if (add.Large) {
    TStreamData data = StreamData(*add.Large);
    AddEntryData(add.Name, add.Attributes, add.Date, data, origin);
  } else {
    AddEntryData(add.Name, add.Attributes, add.Date, *add.Packed, origin);
  }
}

std::string TOvraZipEntries::StripRootFolder(const std::string& Path,
                                             const std::string& RootFolder) const {
  if (RootFolder.empty()) return Path;
  if (rtl::Pos(rtl::AnsiLowerCase(RootFolder), rtl::AnsiLowerCase(Path)) != 1) return Path;
  std::string result = Path.substr(RootFolder.size());
  if (!result.empty() && result[0] == rtl::os::PathDelim) result.erase(0, 1);
  return result;
}

}  // namespace ovrazip
