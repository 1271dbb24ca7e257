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
#include "read/TargetTree.h"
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
  std::string Name;        // the entry's name, decoded
  std::string Relative;    // its folder part and file part, in local form
  std::string FolderPart;  // the folder part alone
  std::string Leaf;        // the file part alone; empty for a folder
  std::string Folder;      // the folder it goes in; empty for the target itself
  std::string Path;        // the folder and the file part
};

// Raises CannotProcess when the entry would land outside folder.
TEntryTarget TargetOf(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                      const std::string& folder);

// The temporary file of one extracted file beside its target: written
// whole with the entry's time and mode, then put in place; removed unless
// it was.
class TExtractedFile {
 public:
  // folder: target's folder, opened (nullptr when that failed).
  TExtractedFile(std::string target, const std::shared_ptr<const rtl::TFolder>& folder);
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
  std::shared_ptr<const rtl::TFolder> FFolder;
  std::unique_ptr<rtl::TStagedFile> FStaged;
  std::unique_ptr<rtl::TFileStream> FStream;  // open from creation to the end of Write
};

// Raises the error of a file that could not be created at path, with the
// system's reason.
[[noreturn]] void CannotCreate(const std::string& path);

// A device or pipe found as leaf of folder: written at its turn, as the
// bytes come.
bool IsSpecialIn(const std::shared_ptr<const rtl::TFolder>& folder, const std::string& leaf);
void WriteToSpecialFile(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                        const rtl::TFolder& folder, const std::string& leaf,
                        const std::string& path, TUnpackTools& tools);

// The attribute bits ApplyAtributes gives an extracted file, leaf of
// folder, unless its Unix mode was set.
void ApplyAttributeBits(const TOvraZip& zip, const TOvraZipEntriesEntry& entry,
                        const rtl::TFolder& folder, const std::string& leaf, bool modeSet);

// The entry's file as leaf of folder (nullptr when the way could not be
// made; path names it in messages), written whole and put in place, or a
// device or pipe found there written to.
void ExtractFileInto(TOvraZipEntries& entries, const TOvraZipEntriesEntry& entry,
                     const std::shared_ptr<const rtl::TFolder>& folder, const std::string& leaf,
                     const std::string& path, TUnpackTools& tools);

// The folders of one ExtractSelectedTo, given their times and modes when
// the call ends, deepest first: after their contents, so that writing a file
// neither changes a folder's time again nor meets a folder it may not write.
class TFolderFinish {
 public:
  TFolderFinish(const TOvraZip& zip, TTargetTree& tree, uint32_t creationMask);
  ~TFolderFinish();
  TFolderFinish(const TFolderFinish&) = delete;
  TFolderFinish& operator=(const TFolderFinish&) = delete;
  // relative: the folder below the tree's root.
  void Add(const std::string& relative, const TOvraZipEntriesEntry& entry);
  uint32_t CreationMask() const { return FCreationMask; }

 private:
  struct TFolder {
    std::string Relative;
    const TOvraZipEntriesEntry* Entry;
  };
  const TOvraZip& FZip;
  TTargetTree& FTree;
  uint32_t FCreationMask;
  std::vector<TFolder> FFolders;
};

// ExtractSelectedTo and TestSelected on the component's threads
// (ParallelExtraction.cpp, ParallelTesting.cpp); for a component of more
// than one thread.
// The collection's extraction: one marked entry of ExtractSelectedTo, with
// the call's working action; and whether more than one entry is marked,
// work for more than one thread.
void ExtractMarked(TOvraZipEntries& entries, TOvraZipEntriesEntry& entry, TTargetTree& tree,
                   TOverwriteAction& action, TFolderFinish& folders,
                   const std::function<TUnpackTools&()>& tools);
bool MoreThanOneMarked(const TOvraZipEntries& entries);

void ExtractOnThreads(TOvraZipEntries& entries, const std::string& TargetFolder);
void TestOnThreads(TOvraZipEntries& entries, const TOvraZipEntries::TOnEntryTested& Tested,
                   const TOvraZipEntries::TEntrySink& Sink);

}  // namespace ovrazip
