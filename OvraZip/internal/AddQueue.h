// The adds of a run (AddAsOneChange: a walk, the tool's add) queued in their
// order and written in that order a window at a time, the files of each
// window read and packed on the component's threads first (AddQueue.cpp).
// Each packs the same whatever thread does it, so the archive does not
// depend on the number of threads. Internal to the component.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OvraZip/ZipEntries.h"
#include "OvraZip/internal/EntryData.h"
#include "rtl/DateTime.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"

namespace ovrazip {

class TOvraZip;
class TCompressionStream;

// What an add takes of a file the search found: its low 16 attribute bits,
// and its last-write time (none before 1980, which DOS cannot hold).
uint16_t FoundAttributes(const rtl::os::TSearchRec& item);
rtl::TDateTime FoundDate(const rtl::os::TSearchRec& item);

struct TQueuedAdd {
  bool Folder = false;  // AddFolderEntries, else a file
  std::string Path;     // the file or folder on disk
  std::string Name;     // the entry name
  uint16_t Attributes = 0;
  rtl::TDateTime Date = 0;
  bool Found = false;  // Attributes and Date are the caller's search's

  // What the threads made of a file.
  bool Missing = false;          // gone before it could be opened: skipped
  std::exception_ptr OpenError;  // raised before anything of it is added
  std::optional<TFileOrigin> Origin;
  std::unique_ptr<rtl::TStream> Large;  // packed in its turn, in blocks
  std::unique_ptr<TEntryData> Packed;
};

class TAddQueue {
 public:
  explicit TAddQueue(const TOvraZip& zip);
  TAddQueue(const TAddQueue&) = delete;
  TAddQueue& operator=(const TAddQueue&) = delete;
  ~TAddQueue();

  void Push(TQueuedAdd add) { FWindow.push_back(std::move(add)); }
  bool Empty() const { return FWindow.empty(); }
  // A window holds at most this many adds, each file in it at most one
  // block of data and its packed form, so memory stays bounded.
  bool Full() const { return FWindow.size() >= kWindow; }

  // The adds queued so far, their files opened, read and packed at level
  // on pool; the queue is empty again.
  std::vector<TQueuedAdd> Prepare(rtl::TThreadPool& pool, int level);

 private:
  static constexpr size_t kWindow = 64;

  void PrepareFile(TQueuedAdd& add, int level);
  TCompressionStream* TakeDeflater(int level);
  void GiveBack(TCompressionStream* deflater);

  const TOvraZip& FZip;
  std::vector<TQueuedAdd> FWindow;
  std::mutex FMutex;
  std::vector<std::unique_ptr<TCompressionStream>> FDeflaters;  // one per thread at work
  std::vector<TCompressionStream*> FIdle;
};

}  // namespace ovrazip
