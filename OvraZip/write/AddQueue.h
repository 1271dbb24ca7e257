// The adds of a run (AddAsOneChange: a walk, the tool's add) queued in their
// order and written in that order a window at a time, the files of each
// window read and packed on the component's threads while the calling
// thread writes the window before it (AddQueue.cpp). Each packs the same
// whatever thread does it, so the archive does not depend on the number of
// threads. Internal to the component.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OvraZip/ZipEntries.h"
#include "codec/ZlibStreams.h"
#include "rtl/DateTime.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"
#include "write/EntryData.h"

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
  bool Found = false;  // Attributes, Date and FoundSize are the caller's search's
  int64_t FoundSize = 0;
  // A large file the window may hold whole (within kWholeBudget): packed on
  // a thread when its blocks are stored, else in its turn.
  bool Whole = false;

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
  bool Empty() const { return FWindow.empty() && FInFlight.empty(); }
  // A window holds at most this many adds, each file in it at most one
  // block of data and its packed form; two windows at most are in memory.
  bool Full() const { return FWindow.size() >= kWindow; }

  // The window filled so far starts packing on pool's workers, at level;
  // returns the one packing before it, packed, for the caller to write
  // meanwhile (none at first).
  std::vector<TQueuedAdd> Rotate(rtl::TThreadPool& pool, int level);
  // Everything queued, packed, in order; the queue is empty again.
  std::vector<TQueuedAdd> Finish(rtl::TThreadPool& pool, int level);
  // Lets the window in flight finish, so that the pool is free (for an
  // entry cut into blocks); it stays queued.
  void Settle();
  // Drops what is queued (after a failed add), once the threads let go.
  void Drop();

 private:
  static constexpr size_t kWindow = 64;
  // The bytes of large files a window holds whole at most.
  static constexpr int64_t kWholeBudget = int64_t{kWindow} * 2 * kDeflateBlock;

  // Marks the large files of adds that fit the budget as Whole.
  static void AllotWhole(std::vector<TQueuedAdd>::iterator begin,
                         std::vector<TQueuedAdd>::iterator end);
  // Packs a Whole file here when its blocks are stored; false when they are
  // deflated, which takes every thread.
  bool PackStoredHere(TQueuedAdd& add, rtl::TStream& file, int64_t size, int level);

  void Prepare(TQueuedAdd& add, int level);
  void PrepareFile(TQueuedAdd& add, int level);
  TCompressionStream* TakeDeflater(int level);
  void GiveBack(TCompressionStream* deflater);
  // A deflater taken for one file, given back when it goes.
  struct TLentDeflater;

  const TOvraZip& FZip;
  std::vector<TQueuedAdd> FWindow;       // filling
  std::vector<TQueuedAdd> FInFlight;     // handed to the threads, before FWindow
  rtl::TThreadPool* FPacking = nullptr;  // whose threads are at FInFlight
  std::mutex FMutex;
  std::vector<std::unique_ptr<TCompressionStream>> FDeflaters;  // one per thread at work
  std::vector<TCompressionStream*> FIdle;
};

}  // namespace ovrazip
