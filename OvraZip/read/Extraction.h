// What extraction on one thread (Extraction.cpp) and on the component's
// threads (ParallelExtraction.cpp) share: the steps of one entry. Internal
// to the component.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"
#include "rtl/StagedFile.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TInflateState;

// What a thread unpacks entries with: its way to the archive's bytes, its
// inflate state and the buffer the bytes pass through.
struct TUnpackTools {
  rtl::TStream& Archive;
  TInflateState& Inflater;
  std::vector<char>& Piece;
  // Called after each chunk of packed data is read; Sender's position is the
  // number of bytes inflated so far.
  std::function<void(rtl::TStream& Sender)> OnProgress;
  // Gets the entry's size once its data is found to unpack.
  int64_t& PendingSize;
  // What permission bits given to files lose (the umask), read once.
  uint32_t CreationMask;
};

// The entry's bytes into target, a piece at a time, checked against its
// central header; on an error target gets back the size it had.
void UnpackEntry(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry, rtl::TStream& target,
                 TUnpackTools& tools);

// Takes what the entry's bytes go to when they need not be kept: a test.
class TDiscardingStream : public rtl::TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    if (origin == rtl::TSeekOrigin::soBeginning) FPosition = offset;
    if (origin != rtl::TSeekOrigin::soBeginning) FPosition += offset;
    return FPosition;
  }
  void SetSize(int64_t newSize) override { FPosition = std::min(FPosition, newSize); }

 private:
  int64_t FPosition = 0;
};

// A name ending in a slash is a folder, whatever its attributes say.
bool IsFolder(const TOvraZipEntriesEntry& entry);

// Where a marked entry goes below the target folder.
struct TEntryTarget {
  std::string Name;      // the entry's name, decoded
  std::string Relative;  // its folder part and file part, in local form
  std::string Folder;    // the folder it goes in; empty for the target itself
  std::string Path;      // the folder and the file part
};

// Raises CannotProcess when the entry would land outside folder.
TEntryTarget TargetOf(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                      const std::string& folder);

// Raises when a symbolic link lies on the way to the entry's target.
void RefuseLinkOnTheWay(const TOvraZipEntriesEntry& entry, const TEntryTarget& target,
                        const std::string& folder);

// The temporary file of one extracted file beside its target: written
// whole with the entry's time and mode, then put in place; removed unless
// it was.
class TExtractedFile {
 public:
  // folder: target's folder, opened (nullptr when that failed).
  TExtractedFile(std::string target, std::shared_ptr<const rtl::TFolder> folder);
  ~TExtractedFile();
  TExtractedFile(const TExtractedFile&) = delete;
  TExtractedFile& operator=(const TExtractedFile&) = delete;
  // The entry's bytes, time and mode; true when the mode was set.
  bool Write(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry, TUnpackTools& tools);
  // Puts the file in place; an existing file, or a link, of its name is
  // replaced, never written through.
  void Place();

 private:
  std::string FTarget;
  std::unique_ptr<rtl::TStagedFile> FStaged;
  std::unique_ptr<rtl::TFileStream> FStream;  // open from creation to the end of Write
};

// The folders the files of one extraction are staged in, each held open
// once while files staged there wait to be put in place, so that the many
// files ahead on the threads do not each hold a folder handle. Used by
// several threads at once.
class TTargetFolders {
 public:
  std::shared_ptr<const rtl::TFolder> For(const std::string& path);

 private:
  std::mutex FLock;
  std::map<std::string, std::weak_ptr<const rtl::TFolder>> FOpen;
};

// The entry's bytes written to a device or pipe found at path, as they come.
void WriteToSpecialFile(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                        const std::string& path, TUnpackTools& tools);

// The attribute bits ApplyAtributes gives an extracted file, unless its
// Unix mode was set.
void ApplyAttributeBits(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                        const std::string& path, bool modeSet);

// The folders of one ExtractSelectedTo, given their times and modes when
// the call ends, deepest first: after their contents, so that writing a file
// neither changes a folder's time again nor meets a folder it may not write.
class TFolderFinish {
 public:
  TFolderFinish(const TOvraZip& zip, uint32_t creationMask);
  ~TFolderFinish();
  TFolderFinish(const TFolderFinish&) = delete;
  TFolderFinish& operator=(const TFolderFinish&) = delete;
  void Add(const std::string& path, const TOvraZipEntriesEntry& entry);

 private:
  struct TFolder {
    std::string Path;
    const TOvraZipEntriesEntry* Entry;
  };
  const TOvraZip& FZip;
  uint32_t FCreationMask;
  std::vector<TFolder> FFolders;
};

// ExtractSelectedTo and TestSelected on the component's threads
// (ParallelExtraction.cpp); for a component of more than one thread.
// The collection's extraction: one marked entry of ExtractSelectedTo, with
// the call's working action; and whether more than one entry is marked,
// work for more than one thread.
void ExtractMarked(TOvraZipEntries& entries, TOvraZipEntriesEntry& entry,
                   const std::string& TargetFolder, TOverwriteAction& action,
                   TFolderFinish& folders);
bool MoreThanOneMarked(const TOvraZipEntries& entries);

void ExtractOnThreads(TOvraZipEntries& entries, const std::string& TargetFolder);
void TestOnThreads(TOvraZipEntries& entries, const TOvraZipEntries::TOnEntryTested& Tested,
                   const TOvraZipEntries::TEntrySink& Sink);

}  // namespace ovrazip
