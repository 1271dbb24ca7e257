// Testing on the component's threads. The marked entries are cut into
// stretches of neighbours; a thread takes a whole stretch and checks its
// entries one after the other, reading the archive in order through its own
// buffer. The calling thread reports the entries in collection order, with
// their progress events, and checks a stretch itself when it would
// otherwise wait for one that no thread has taken: events and results are
// those of one thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/ArchiveState.h"
#include "codec/ZlibStreams.h"
#include "read/EntryPassword.h"
#include "read/ExtractJob.h"
#include "read/Extraction.h"
#include "read/WorkQueue.h"

namespace ovrazip {

namespace {

// A stretch ends after so many entries or once it holds so many packed
// bytes, whichever comes first.
constexpr size_t kStretchEntries = 64;
constexpr uint64_t kStretchBytes = 256 * 1024;
// What checking one entry costs beyond its packed bytes, in packed bytes
// that take as long: a thread is worth starting for each MiB of work.
constexpr uint64_t kEntryWork = 4096;

// One marked entry's check.
struct TChecked {
  TOvraZipEntriesEntry* Entry = nullptr;
  // Written by the thread that checks it before Done, read after.
  std::exception_ptr Error;
  // Under the run's lock.
  int64_t PendingSize = -1;
  std::vector<int64_t> Progress;  // Current of each progress event
  bool Done = false;
  // Set by the calling thread, when a progress handler failed for it.
  std::atomic<bool> Cancelled{false};
};

struct TStretch {
  size_t Begin = 0, End = 0;  // marked entries, by position among them
  std::atomic<bool> Taken{false};
};

class TTestRun {
 public:
  TTestRun(TOvraZipEntries& entries, const TOvraZipEntries::TOnEntryTested& tested,
           const TOvraZipEntries::TEntrySink& sink)
      : FEntries(entries),
        FZip(*entries.OwnerZip()),
        FTested(tested),
        FSink(sink),
        FArchive(FZip.State().Archive()),
        FArchiveSize(FArchive.Size()),
        FReport(static_cast<bool>(FZip.OnDecompressFile())) {
    size_t marked = 0;
    for (const TOvraZipEntriesEntry& entry : entries) marked += entry.Marked ? 1 : 0;
    FChecked = std::vector<TChecked>(marked);
    size_t i = 0;
    for (TOvraZipEntriesEntry& entry : entries) {
      if (!entry.Marked) continue;
      AskPassword(FZip, entry);  // here, before any thread starts
      FChecked[i++].Entry = &entry;
    }
    Cut();
  }

  void Go() {
    rtl::TThreadPool& pool = FZip.State().Pool();
    const uint64_t worth = std::max<uint64_t>(1, FWork >> 20);
    const auto threads = static_cast<int>(
        std::min<uint64_t>({static_cast<uint64_t>(pool.Threads()), FStretches.size(), worth}));
    pool.RunBeside([this] { Lead(); }, threads - 1, [this](int) { Work(); });
    if (FStopError) std::rethrow_exception(FStopError);
  }

 private:
  void Cut() {
    size_t count = 0;
    uint64_t bytes = 0;
    for (size_t i = 0; i < FChecked.size(); ++i) {
      if (FStretches.empty() || count == kStretchEntries || bytes >= kStretchBytes) {
        if (!FStretches.empty()) FStretches.back().End = i;
        FStretches.emplace_back().Begin = i;
        count = 0, bytes = 0;
      }
      const uint64_t packed = FChecked[i].Entry->CompressedSize();
      FWork += packed + kEntryWork;
      ++count, bytes += packed;
    }
    if (!FStretches.empty()) FStretches.back().End = FChecked.size();
  }

  // --- The calling thread ---

  void Lead() {
    struct TEnd {
      std::atomic<bool>& Stop;
      ~TEnd() { Stop = true; }  // the threads take no more
    } end{FStop};
    TInflateState& inflater = FZip.State().Inflater();
    std::vector<char>& piece = FZip.State().UnpackPiece();
    TThreadTools own(FArchive, FArchiveLock, FArchiveSize, inflater, piece, 0);
    for (size_t s = 0; s < FStretches.size(); ++s) {
      for (size_t i = FStretches[s].Begin; i < FStretches[s].End; ++i) {
        const std::exception_ptr handlerError = Await(i, FStretches[s], own);
        if (!Report(FChecked[i], handlerError)) return;
      }
    }
  }

  // Waits for the entry, passing on its progress events as they come and
  // checking its stretch when no thread has taken it; what a progress
  // handler raised.
  std::exception_ptr Await(size_t index, TStretch& stretch, TThreadTools& own) {
    TChecked& checked = FChecked[index];
    std::exception_ptr handlerError;
    size_t delivered = 0;
    std::unique_lock<std::mutex> lock(FLock);
    FAwaited = index;
    for (;;) {
      while (delivered < checked.Progress.size()) {
        const int64_t current = checked.Progress[delivered++];
        const int64_t total = checked.PendingSize;
        lock.unlock();
        Deliver(checked, current, total, handlerError);
        lock.lock();
      }
      if (checked.Done) break;
      // Its own stretch first, else one ahead that no thread has taken.
      TStretch* next = stretch.Taken.exchange(true) ? TakeNext() : &stretch;
      if (next == nullptr) {
        FChanged.wait(lock);
        continue;
      }
      lock.unlock();
      Check(*next, own);
      lock.lock();
    }
    if (checked.PendingSize >= 0) FZip.State().PendingSize() = checked.PendingSize;
    return handlerError;
  }

  void Deliver(TChecked& checked, int64_t current, int64_t total,
               std::exception_ptr& handlerError) {
    if (handlerError) return;
    try {
      FZip.State().PendingSize() = total;
      FZip.OnDecompressFile()(FZip, ProgressValue(current), ProgressValue(total));
    } catch (...) {
      handlerError = std::current_exception();
      checked.Cancelled = true;
    }
  }

  // The entry's outcome, as one thread would report it; false when the
  // handler's error ends the run.
  bool Report(TChecked& checked, const std::exception_ptr& handlerError) {
    const std::exception_ptr error = handlerError ? handlerError : checked.Error;
    try {
      if (!error) {
        FTested(*checked.Entry, nullptr);
        return true;
      }
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        FTested(*checked.Entry, &e);
      }
    } catch (...) {
      FStopError = std::current_exception();
      return false;
    }
    return true;
  }

  // --- Every thread ---

  void Work() {
    TInflateState inflater;
    std::vector<char> piece;
    TThreadTools tools(FArchive, FArchiveLock, FArchiveSize, inflater, piece, 0);
    while (TStretch* stretch = TakeNext()) Check(*stretch, tools);
  }

  // The first stretch no thread has taken, taken; nullptr when none is
  // left or the run stops.
  TStretch* TakeNext() {
    while (!FStop) {
      const size_t s = FNext++;
      if (s >= FStretches.size()) return nullptr;
      if (!FStretches[s].Taken.exchange(true)) return &FStretches[s];
    }
    return nullptr;
  }

  void Check(const TStretch& stretch, TThreadTools& thread) {
    std::vector<int64_t> sizes;
    for (size_t i = stretch.Begin; i < stretch.End; ++i)
      sizes.push_back(CheckOne(i, FChecked[i], thread));
    // Done together: the calling thread, waiting for one of them, wakes once.
    const std::lock_guard<std::mutex> guard(FLock);
    for (size_t i = stretch.Begin; i < stretch.End; ++i) {
      FChecked[i].PendingSize = sizes[i - stretch.Begin];
      FChecked[i].Done = true;
    }
    if (FAwaited >= stretch.Begin && FAwaited < stretch.End) FChanged.notify_one();
  }

  // The entry's size once its data was found, -1 before.
  int64_t CheckOne(size_t index, TChecked& checked, TThreadTools& thread) {
    TUnpackTools& tools = thread.Tools;
    thread.PendingSize = -1;
    tools.OnProgress = [this, index, &checked, &thread](rtl::TStream& sender) {
      if (checked.Cancelled || FStop) throw TCancelled();
      if (FReport) Progressed(index, thread.PendingSize, sender.Position());
    };
    try {
      if (FStop) throw TCancelled();
      TOvraZipEntriesEntry& entry = *checked.Entry;
      if (FSink) {
        const std::unique_ptr<rtl::TStream> sink = FSink(entry);
        UnpackEntry(FEntries, entry, *sink, tools);
        sink->Flush();
      } else {
        TDiscardingStream sink;
        UnpackEntry(FEntries, entry, sink, tools);
      }
    } catch (...) {
      checked.Error = std::current_exception();
    }
    return thread.PendingSize;
  }

  void Progressed(size_t index, int64_t total, int64_t current) {
    const std::lock_guard<std::mutex> guard(FLock);
    FChecked[index].PendingSize = total;
    FChecked[index].Progress.push_back(current);
    if (index == FAwaited) FChanged.notify_one();
  }

  TOvraZipEntries& FEntries;
  TOvraZip& FZip;
  const TOvraZipEntries::TOnEntryTested& FTested;
  const TOvraZipEntries::TEntrySink& FSink;  // where each entry's bytes go, if anywhere
  rtl::TStream& FArchive;
  const int64_t FArchiveSize;
  const bool FReport;       // progress events wanted
  std::mutex FArchiveLock;  // each read of the archive, by any thread
  std::vector<TChecked> FChecked;
  std::deque<TStretch> FStretches;  // not moved once made: they hold atomics
  uint64_t FWork = 0;               // in packed bytes, kEntryWork for each entry
  std::atomic<size_t> FNext{0};     // the stretch a thread looks at next
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  // Under FLock.
  std::condition_variable FChanged;
  size_t FAwaited = SIZE_MAX;  // the entry the calling thread waits for
  // The calling thread's own.
  std::exception_ptr FStopError;
};

}  // namespace

void TestOnThreads(TOvraZipEntries& entries, const TOvraZipEntries::TOnEntryTested& Tested,
                   const TOvraZipEntries::TEntrySink& Sink) {
  entries.OwnerZip()->RequireOpenArchive("read an entry");
  TTestRun(entries, Tested, Sink).Go();
}

}  // namespace ovrazip
