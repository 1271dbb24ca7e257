// The ordered collection of a component's entries, with directory loading,
// selection, extraction, adding and removal.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipEntry.h"
#include "rtl/Collection.h"
#include "rtl/DateTime.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZip;
class TNameIndex;
class TAddQueue;
class TEntryData;
class TStreamData;
struct TQueuedAdd;

// What a file on disk gives the entry made of it, stored as Info-ZIP does
// on Unix: host Unix, the mode in the high 16 bits of the external
// attributes and an extended-timestamp field with the modification time.
struct TFileOrigin {
  uint32_t Mode = 0;  // st_mode: type and permission bits
  rtl::os::TFileTime Modified;
};

class TOvraZipEntries : public rtl::TCollection {
 public:
  explicit TOvraZipEntries(TOvraZip* owner);
  ~TOvraZipEntries() override;

  // The entries in order, for a range for; the list must not change while
  // it is walked.
  class TIterator {
   public:
    TIterator(const TOvraZipEntries* list, int index) : FList(list), FIndex(index) {}
    TOvraZipEntriesEntry& operator*() const { return *FList->GetEntry(FIndex); }
    TIterator& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator!=(const TIterator& other) const { return FIndex != other.FIndex; }

   private:
    const TOvraZipEntries* FList;
    int FIndex;
  };
  TIterator begin() const { return TIterator(this, 0); }
  TIterator end() const { return TIterator(this, Count()); }

  TOvraZip* OwnerZip;
  bool LooksLikeZip = false;  // verdict of the last LoadDirectory
  // Why the last LoadDirectory found an end record but could not read the
  // directory it leads to (the message of an EZipDamaged); empty otherwise.
  const std::string& DirectoryDamage() const { return FDirectoryDamage; }

  // Directory loading (DirectoryLoading.cpp).
  void LoadDirectory(rtl::TStream& stream);
  bool FindEndRecord(rtl::TStream& stream);
  bool ReadCentralDirectory(rtl::TStream& stream);
  // One central header at pos (advanced) as a new entry; throws when none
  // lies whole before directoryEnd.
  void ReadCentralHeader(rtl::TStream& stream, int64_t& pos, int64_t directoryEnd);
  void ReadHeadersPastTheCount(rtl::TStream& stream, int64_t pos);
  void ReadLocalHeaders(rtl::TStream& stream);
  // Marks the entries whose local records overlap another's or the directory.
  void MarkOverlaps();
  // Raises EZipUnsupported naming the first overlapping entry, if any: a
  // write would copy or move bytes that more than one entry claims.
  void RefuseOverlaps() const;
  bool ScanLocalHeaders(rtl::TStream& stream);
  // knownCompressedSize: the central header's compressed size where an entry
  // exists: how many packed bytes to read and where a data descriptor lies;
  // -1 when there is none; knownUncompressedSize likewise, which a data
  // descriptor must also match.
  TLocalFile ReadLocalRecord(rtl::TStream& stream, int64_t offset, bool HeaderOnly,
                             int64_t knownCompressedSize = -1, int64_t knownUncompressedSize = -1);
  int IndexOfName(const std::string& name) const;
  // The entry an add under stored (a name in archive form) replaces.
  int IndexOfStoredName(const std::string& stored) const;
  TOvraZipEntriesEntry* GetEntry(int index) const;
  // A new entry appended at the end; the list owns it.
  TOvraZipEntriesEntry* Add();
  // The same with an entry made loose for this list.
  TOvraZipEntriesEntry* Add(std::unique_ptr<TOvraZipEntriesEntry> entry);
  static uint32_t StringCrc32(const std::string& data);

  // Selection and extraction (Extraction.cpp).
  void SelectMatching(const std::string& Mask);
  void ExtractSelectedTo(const std::string& TargetFolder);
  void ExtractToFile(TOvraZipEntriesEntry& Entry, const std::string& FileName);
  // The entry's bytes, unpacked a piece at a time and checked against its
  // CRC-32 at the end; on an error the stream gets back its size.
  void ExtractToStream(TOvraZipEntriesEntry& Entry, rtl::TStream& Stream);
  // Unpacks and checks the entry, keeping nothing.
  void TestEntry(TOvraZipEntriesEntry& Entry);
  // Called for each entry TestSelected checked, on the calling thread in
  // collection order; Error is null when the entry is sound.
  using TOnEntryTested =
      std::function<void(TOvraZipEntriesEntry& Entry, const std::exception* Error)>;
  // Where the bytes of a tested entry go, made for it on the thread that
  // unpacks it, which calls Flush once they are whole: a stream that checks
  // them raises there. Empty: the bytes are kept nowhere.
  using TEntrySink = std::function<std::unique_ptr<rtl::TStream>(TOvraZipEntriesEntry& Entry)>;
  // Unpacks and checks every marked entry on the component's threads,
  // reporting each to Tested; an entry's failure raises nothing here.
  void TestSelected(const TOnEntryTested& Tested, const TEntrySink& Sink = nullptr);

  // Adding a stream (AddStream.cpp).
  // Origin, when given, goes into the new entry (the folder levels that
  // AddStreamEntry adds before it get none).
  TOvraZipEntriesEntry* AddStreamEntry(const std::string& EntryName, uint16_t Attributes,
                                       rtl::TDateTime Date, rtl::TStream& Source,
                                       const TFileOrigin* Origin = nullptr);
  // FolderPath: the folder on disk that the deepest level stands for; under
  // UnixModes its mode and time go into that level's entry.
  bool AddFolderEntries(const std::string& EntryName, uint16_t Attributes, rtl::TDateTime Date,
                        const std::string& FolderPath = std::string());
  TOvraZipEntriesEntry* AddStreamFast(const std::string& EntryName, uint16_t Attributes,
                                      rtl::TDateTime Date, rtl::TStream& Source,
                                      const TFileOrigin* Origin = nullptr);
  TOvraZipEntriesEntry* AddStreamRebuild(const std::string& EntryName, uint16_t Attributes,
                                         rtl::TDateTime Date, rtl::TStream& Source,
                                         const TFileOrigin* Origin = nullptr);

  // Adding files and folders (AddFiles.cpp).
  // Runs adds, a caller's own sequence of the add operations, as one change
  // of the archive file and one batch ending in one change notification, as
  // AddFolderTree runs its walk.
  void AddAsOneChange(const std::function<void()>& adds);
  bool AddFolderTree(const std::string& Folder, const std::string& RootFolder,
                     const std::string& Mask, bool WithSubFolders);
  bool AddFolderWalk(const std::string& Folder, const std::string& RootFolder,
                     const std::string& Mask, bool WithSubFolders);
  TOvraZipEntriesEntry* AddFileEntry(const std::string& FilePath, const std::string& EntryName);
  // Queued adds: inside AddAsOneChange (as in a walk) the files are read and
  // deflated ahead on the component's threads, a window at a time, and
  // their entries written in the order given, at the latest when the run
  // ends; its events come on the calling thread in that order. Elsewhere
  // they are written at once. Found: the caller's search item for the
  // file, whose attributes and time the entry takes (else it is looked for
  // again, as AddFileEntry does).
  void QueueFileEntry(const std::string& FilePath, const std::string& EntryName,
                      const rtl::os::TSearchRec* Found = nullptr);
  void QueueFolderEntries(const std::string& EntryName, uint16_t Attributes, rtl::TDateTime Date,
                          const std::string& FolderPath = std::string());
  // Writes what is queued; each direct add or removal does so first.
  void WriteQueuedAdds();
  std::string StripRootFolder(const std::string& Path, const std::string& RootFolder) const;

  // Removal (RemoveEntry.cpp).
  void RemoveEntry(int32_t Index);

 private:
  // ReadCentralDirectory's work: raises EZipDamaged for a directory that
  // does not read.
  void ReadDirectoryHeaders(rtl::TStream& stream);

  std::unique_ptr<TNameIndex> FNameIndex;
  std::string FDirectoryDamage;
  bool FAnyOverlapping = false;  // some entry was marked at the last load
  TAddQueue* FQueue = nullptr;   // the running AddAsOneChange's

  // Adds of data packed when the add asks for it (AddStream.cpp).
  TStreamData StreamData(rtl::TStream& Source);
  TOvraZipEntriesEntry* AddEntryData(const std::string& EntryName, uint16_t Attributes,
                                     rtl::TDateTime Date, TEntryData& Data,
                                     const TFileOrigin* Origin);
  TOvraZipEntriesEntry* AddDataFast(const std::string& EntryName, uint16_t Attributes,
                                    rtl::TDateTime Date, TEntryData& Data,
                                    const TFileOrigin* Origin);
  TOvraZipEntriesEntry* AddDataRebuild(const std::string& EntryName, uint16_t Attributes,
                                       rtl::TDateTime Date, TEntryData& Data,
                                       const TFileOrigin* Origin);
  bool AddFolderLevels(const std::string& EntryName, uint16_t Attributes, rtl::TDateTime Date,
                       const std::string& FolderPath);
  // The queue (AddFiles.cpp).
  void Queue(TQueuedAdd add);
  void WriteWindow(TAddQueue& queue, std::vector<TQueuedAdd> window);
  void WriteQueued(TQueuedAdd& add);

  // The added entry's derived fields and the change it makes (AddStream.cpp).
  TOvraZipEntriesEntry* FinishAdd(TOvraZipEntriesEntry* entry, rtl::TDateTime stamp);
};

}  // namespace ovrazip
