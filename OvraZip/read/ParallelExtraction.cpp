// Extraction and testing on the component's threads. The threads unpack the
// marked entries ahead, each file into a temporary file of its own; the
// calling thread takes the entries in collection order: it asks
// OnOverwriteFile, passes on the progress events, puts each file in place
// and reports each failure, so that the files, events and errors are those
// of one thread. Entries that would write a file on the same path wait for
// each other.
#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "codec/ZlibStreams.h"
#include "read/Extraction.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// How many entries may be under way beyond the oldest unfinished one, for
// each thread: enough for the threads to work in folders of their own.
constexpr size_t kAheadPerThread = 128;
// Entries planned before the threads get them, at most.
constexpr size_t kDispatchBatch = 64;
// What a thread takes at once: small entries of one folder, up to so many
// or so many packed bytes.
constexpr size_t kBatchEntries = 16;
constexpr uint64_t kBatchBytes = 64 * 1024;

// A view of a shared archive with a position of its own and a buffer of
// its own, so that a thread reads small entries one after the other without
// going back to the archive; each read of the archive takes the lock.
class TSharedArchive : public rtl::TStream {
 public:
  // The archive does not change while it is shared: size is its size.
  TSharedArchive(rtl::TStream& archive, std::mutex& lock, int64_t size)
      : FArchive(archive), FLock(lock), FSize(size), FBuffer(kBufferSize) {}

  int32_t Read(void* buffer, int32_t count) override {
    char* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
      const int64_t end = FBufferStart + FBufferValid;
      if (FPosition >= FBufferStart && FPosition < end) {
        const auto n = static_cast<int32_t>(std::min<int64_t>(end - FPosition, count - done));
        std::memcpy(out + done, FBuffer.data() + (FPosition - FBufferStart), n);
        FPosition += n;
        done += n;
        continue;
      }
      // Large reads go straight into the caller's memory.
      const bool direct = count - done >= kBufferSize;
      const int32_t got =
          ReadArchive(direct ? out + done : FBuffer.data(), direct ? count - done : kBufferSize);
      if (direct) {
        FPosition += got;
        return done + got;
      }
      FBufferStart = FPosition;
      FBufferValid = got;
      if (got == 0) break;
    }
    return done;
  }
  int32_t Write(const void*, int32_t) override {
    throw rtl::EStreamError("Invalid stream operation: the archive is read here");
  }
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override {
    if (origin == rtl::TSeekOrigin::soBeginning) FPosition = offset;
    if (origin == rtl::TSeekOrigin::soCurrent) FPosition += offset;
    if (origin == rtl::TSeekOrigin::soEnd) FPosition = Size() + offset;
    return FPosition;
  }
  void SetSize(int64_t) override {
    throw rtl::EStreamError("Invalid stream operation: the archive is read here");
  }
  int64_t Size() override { return FSize; }

 private:
  // As large as a file stream's own buffer, which reads of this size pass.
  static constexpr int32_t kBufferSize = 64 * 1024;

  int32_t ReadArchive(char* buffer, int32_t count) {
    std::lock_guard<std::mutex> guard(FLock);
    FArchive.SetPosition(FPosition);
    return std::max(0, FArchive.Read(buffer, count));
  }

  rtl::TStream& FArchive;
  std::mutex& FLock;
  const int64_t FSize;
  std::vector<char> FBuffer;
  int64_t FPosition = 0, FBufferStart = 0, FBufferValid = 0;
};

// Ends an entry whose result is no longer wanted; never reported.
struct TCancelled {};

// What becomes of a marked entry.
enum class TWork {
  Folders,  // skipped: only the folders it lies in
  Folder,   // a folder entry
  File,
  Test,
};

// One marked entry on its way.
struct TJob {
  size_t Index = 0;
  TOvraZipEntriesEntry* Entry = nullptr;
  TWork Work = TWork::Test;
  TEntryTarget Target;
  size_t Group = 0;          // the folder it goes in, by number
  std::string WriterKey;     // the file it writes, as PathKey gives it
  bool FoldersMade = false;  // by the calling thread, which asked a question
  // Written by the thread that runs the job, read once it is done.
  std::unique_ptr<TExtractedFile> File;
  bool Special = false;  // a device or pipe at the target: written at its turn
  bool ModeSet = false;
  bool Reached = false;                        // past the checks, to its folders
  std::shared_ptr<const rtl::TFolder> Folder;  // the one it goes in, held
  std::vector<std::string> Made;               // the folders it created
  int64_t PendingSize = -1;                    // its size, once its data was found
  std::exception_ptr Error;
  // Under the run's lock.
  std::vector<int64_t> Progress;  // Current of each progress event
  bool Done = false;
  std::atomic<bool> Cancelled{false};
};

// Entries waiting for a thread, by the folder they go in: a thread keeps
// to one folder while it has entries, and takes up a folder no other thread
// works in, so that the threads seldom wait for each other's changes to one
// folder.
class TWaiting {
 public:
  bool Empty() const { return FFronts.empty(); }
  void Add(size_t index, size_t group) {
    if (group >= FGroups.size()) FGroups.resize(group + 1);
    if (FGroups[group].Jobs.empty()) FFronts[index] = group;
    FGroups[group].Jobs.push_back(index);
  }
  // The next entry for a thread that last worked in group: index first
  // when it waits, else one of that group, else the first of a group no
  // thread works in, else the first. Empty() must be false.
  size_t Take(size_t first, size_t& group) {
    const auto waiting = FFronts.find(first);
    if (waiting != FFronts.end()) {
      group = waiting->second;
    } else if (group >= FGroups.size() || FGroups[group].Jobs.empty()) {
      group = FFronts.begin()->second;
      for (const auto& [index, candidate] : FFronts) {
        if (FGroups[candidate].Busy > 0) continue;
        group = candidate;
        break;
      }
    }
    TGroup& chosen = FGroups[group];
    const size_t index = chosen.Jobs.front();
    chosen.Jobs.pop_front();
    FFronts.erase(index);
    if (!chosen.Jobs.empty()) FFronts[chosen.Jobs.front()] = group;
    ++chosen.Busy;
    return index;
  }
  bool HasMore(size_t group) const {
    return group < FGroups.size() && !FGroups[group].Jobs.empty();
  }
  void Done(size_t group) { --FGroups[group].Busy; }

 private:
  struct TGroup {
    std::deque<size_t> Jobs;
    int Busy = 0;  // threads working on one of its entries
  };
  std::vector<TGroup> FGroups;
  std::map<size_t, size_t> FFronts;  // each group's first waiting entry: the group
};

// What one thread unpacks with.
struct TThreadTools {
  TThreadTools(rtl::TStream& archive, std::mutex& lock, int64_t size, TInflateState& inflater,
               std::vector<char>& piece, uint32_t creationMask)
      : Archive(archive, lock, size), Tools{Archive, inflater,    piece,
                                            nullptr, PendingSize, creationMask} {}
  TSharedArchive Archive;
  int64_t PendingSize = -1;
  TUnpackTools Tools;
  size_t Group = SIZE_MAX;  // where it worked last
};

// The path with each folder part as a case-insensitive system would see it:
// paths that may name one file get one key.
std::string PathKey(const std::string& relative) {
  std::string key;
  size_t start = 0;
  for (;;) {
    const size_t end = relative.find(rtl::os::PathDelim, start);
    std::string part = relative.substr(start, end - start);
    // Windows drops the dots and spaces that end a name.
    while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
    if (!part.empty()) {
      if (!key.empty()) key += '/';
      key += rtl::AnsiLowerCase(part);
    }
    if (end == std::string::npos) return key;
    start = end + 1;
  }
}

// The path and every folder above it.
std::vector<std::string> PathAndParents(std::string path) {
  while (path.size() > 1 && path.back() == rtl::os::PathDelim) path.pop_back();
  std::vector<std::string> result;
  for (;;) {
    result.push_back(path);
    const size_t slash = path.rfind(rtl::os::PathDelim);
    if (slash == std::string::npos || slash == 0) return result;
    path.resize(slash);
  }
}

class TRun {
 public:
  // Target: the folder to extract to; null for a test, reported to tested.
  TRun(TOvraZipEntries& entries, rtl::TThreadPool& pool, rtl::TStream& archive,
       TInflateState& inflater, std::vector<char>& piece, int64_t& pendingSize,
       const std::string* target, const TOvraZipEntries::TOnEntryTested* tested,
       const TOvraZipEntries::TEntrySink* sink)
      : FEntries(entries),
        FZip(*entries.OwnerZip),
        FPool(pool),
        FArchive(archive),
        FPendingSize(pendingSize),
        FTarget(target),
        FTested(tested),
        FSink(sink),
        FCreationMask(target != nullptr ? rtl::os::FileCreationMask() : 0),
        FArchiveSize(archive.Size()),
        FCallerTools(archive, FArchiveLock, FArchiveSize, inflater, piece, FCreationMask),
        FTree(target != nullptr ? *target : std::string()),
        FFolders(FZip, FTree, FCreationMask) {
    for (TOvraZipEntriesEntry& entry : entries)
      if (entry.Marked) FMarked.push_back(&entry);
    FJobs.resize(FMarked.size());
  }

  void Go() {
    const int threads = FPool.Threads();
    FAhead = kAheadPerThread * static_cast<size_t>(threads);
    // A test of small entries is over before many threads would have
    // started: one for each MiB packed, at most one per thread.
    int needed = threads;
    if (FTested != nullptr) {
      uint64_t packed = 0;
      for (const TOvraZipEntriesEntry* entry : FMarked) packed += entry->CompressedSize();
      needed = static_cast<int>(std::clamp<uint64_t>(packed >> 20, 1, threads));
    }
    std::exception_ptr error;
    try {
      FPool.RunBeside([this] { Lead(); }, needed - 1, [this](int) { Work(); });
    } catch (...) {
      error = std::current_exception();
    }
    if (!error && FAbort) error = FAbort;
    if (error) Abandon();
    if (error) std::rethrow_exception(error);
    if (FFirstError) std::rethrow_exception(FFirstError);
  }

 private:
  // --- The calling thread ---

  void Lead() {
    struct TEnd {
      TRun& Run;
      ~TEnd() { Run.EndWork(); }
    } end{*this};
    TOverwriteAction action = FZip.OverwriteAction();
    for (size_t index = 0; index < FJobs.size() && !FStopped; ++index) {
      while (index >= FCommitted + FAhead && !FStopped) CommitNext();
      if (FStopped) break;
      // Made when planned, dropped when committed: memory for the entries
      // under way only.
      FJobs[index] = std::make_unique<TJob>();
      TJob& job = *FJobs[index];
      job.Index = index;
      job.Entry = FMarked[index];
      try {
        Plan(job, index, action);
      } catch (...) {
        job.Error = std::current_exception();
      }
      if (FStopped) break;
      FPlanned = index + 1;
      if (FPlanned - FDispatched < kDispatchBatch) continue;
      Dispatch();
      while (FCommitted < FPlanned && HeadDone() && !FStopped) CommitNext();
    }
    while (FCommitted < FPlanned && !FStopped) CommitNext();
  }

  // What becomes of the job, decided in order, with the question asked
  // where one thread would ask it.
  void Plan(TJob& job, size_t index, TOverwriteAction& action) {
    if (FTested != nullptr) return;
    TOvraZipEntriesEntry& entry = *job.Entry;
    job.Target = TargetOf(FZip, entry, *FTarget);
    WaitForWritersOnTheWay(job);
    if (action != oaOverwriteAll && action != oaSkipAll && FZip.OnOverwriteFile()) {
      // Asked after the entries before it are in place and reported.
      while (FCommitted < index && !FStopped) CommitNext();
      if (FStopped) return;
      job.FoldersMade = true;
      MakeFolders(job);
      if (rtl::os::FileExists(job.Target.Path)) {
        std::string askedName = job.Target.Path;  // the handler may change it; it is not used
        FZip.OnOverwriteFile()(FZip, askedName, action);
      }
    }
    const bool skip = action == oaSkip || action == oaSkipAll;
    job.Work = skip ? TWork::Folders : IsFolder(entry) ? TWork::Folder : TWork::File;
    job.Group = FGroupOf.emplace(PathKey(job.Target.Folder), FGroupOf.size()).first->second;
    if (job.Work != TWork::File) return;
    job.WriterKey = PathKey(job.Target.Relative);
    FWriters[job.WriterKey] = index;
  }

  // An entry whose path, or a folder on its way, is a file that an entry
  // before it writes sees that entry's file in place, or its failure.
  void WaitForWritersOnTheWay(const TJob& job) {
    const std::string key = PathKey(job.Target.Relative);
    std::vector<std::string> onTheWay;
    for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
      onTheWay.push_back(key.substr(0, slash));
    onTheWay.push_back(key);
    for (const std::string& path : onTheWay) {
      const auto writer = FWriters.find(path);
      if (writer == FWriters.end()) continue;
      const size_t last = writer->second;  // committing it drops it from FWriters
      while (FCommitted <= last && !FStopped) CommitNext();
    }
  }

  // Hands the entries planned so far to the threads.
  void Dispatch() {
    std::lock_guard<std::mutex> guard(FLock);
    // A thread for every few entries; those that find nothing left sleep
    // again.
    for (size_t added = 0; FDispatched < FPlanned; ++FDispatched, ++added) {
      FWaiting.Add(FDispatched, FJobs[FDispatched]->Group);
      if (added % 4 == 0) FWork.notify_one();
    }
  }

  bool HeadDone() {
    std::lock_guard<std::mutex> guard(FLock);
    return FJobs[FCommitted]->Done;
  }

  // Waits for the oldest entry not yet committed, passing on its progress
  // events and working on others meanwhile, then finishes it.
  void CommitNext() {
    if (FDispatched < FPlanned) Dispatch();
    TJob& job = *FJobs[FCommitted];
    std::exception_ptr handlerError;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FAwaited = FCommitted;
      size_t delivered = 0;
      for (;;) {
        while (delivered < job.Progress.size()) {
          const int64_t current = job.Progress[delivered++];
          const int64_t total = job.PendingSize;
          lock.unlock();
          if (!handlerError) {
            try {
              FPendingSize = total;
              FZip.OnDecompressFile()(FZip, ProgressValue(current), ProgressValue(total));
            } catch (...) {
              handlerError = std::current_exception();
              job.Cancelled = true;
            }
          }
          lock.lock();
        }
        if (job.Done) break;
        if (!RunNext(lock, FCallerTools)) FProgressed.wait(lock);
      }
    }
    const size_t index = FCommitted++;
    if (job.PendingSize >= 0) FPendingSize = job.PendingSize;
    std::exception_ptr error = handlerError ? handlerError : job.Error;
    if (!error) {
      try {
        Finish(job);
      } catch (...) {
        error = std::current_exception();
      }
    }
    job.File.reset();  // a file not put in place goes
    KeepFolders(job, !error);
    if (const auto writer = FWriters.find(job.WriterKey);
        writer != FWriters.end() && writer->second == index)
      FWriters.erase(writer);
    try {
      Report(job, error);
    } catch (...) {
      Stop(index, std::current_exception());
    }
    FJobs[index].reset();
  }

  // Notes the folders one thread would have made for the job, which a stop
  // after it keeps.
  void KeepFolders(const TJob& job, bool done) {
    if (!job.Reached) return;
    const std::string& deepest =
        done && job.Work == TWork::Folder ? job.Target.Path : job.Target.Folder;
    if (deepest.empty() || deepest == FLastKept) return;
    FLastKept = deepest;
    for (const std::string& path : PathAndParents(deepest)) FKept.insert(path);
  }

  void Finish(TJob& job) {
    const TEntryTarget& target = job.Target;
    if (job.Work == TWork::Folder) FFolders.Add(target.FolderPart, *job.Entry);
    if (job.Work != TWork::File) return;
    if (job.Special) {
      TUnpackTools tools{FCallerTools.Archive,
                         FCallerTools.Tools.Inflater,
                         FCallerTools.Tools.Piece,
                         [this](rtl::TStream& sender) { FZip.ReportDecompressProgress(sender); },
                         FPendingSize,
                         FCreationMask};
      WriteToSpecialFile(FEntries, *job.Entry, *job.Folder, target.Leaf, target.Path, tools);
    } else {
      job.File->Place();
    }
    ApplyAttributeBits(FZip, *job.Entry, *job.Folder, target.Leaf, job.ModeSet);
  }

  // The entry's outcome, as one thread would report it.
  void Report(TJob& job, const std::exception_ptr& error) {
    if (!error) {
      if (FTested != nullptr) (*FTested)(*job.Entry, nullptr);
      return;
    }
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      if (FTested != nullptr) return (*FTested)(*job.Entry, &e);
      if (!FZip.ContinueOnError()) throw;
      if (!FFirstError) FFirstError = error;
      if (FZip.OnExtractError()) FZip.OnExtractError()(FZip, *job.Entry, e);
    }
  }

  // Ends the call at the entry of index: the entries after it are dropped.
  void Stop(size_t index, std::exception_ptr error) {
    FAbort = std::move(error);
    FAbortAt = index;
    FStopped = true;
    for (size_t i = index + 1; i < FJobs.size(); ++i)
      if (FJobs[i]) FJobs[i]->Cancelled = true;
  }

  void EndWork() {
    std::lock_guard<std::mutex> guard(FLock);
    FFinished = true;
    FWork.notify_all();
  }

  // After a stop, once every thread is done: the entries after the one that
  // failed leave nothing behind, no file and no folder one thread would not
  // have made.
  void Abandon() {
    std::vector<std::string> extra;
    for (const auto& job : FJobs) {
      if (!job) continue;
      job->File.reset();
      job->Folder.reset();  // Windows removes no folder held open
      if (job->Index > FAbortAt)
        for (const std::string& path : job->Made)
          if (FKept.count(path) == 0) extra.push_back(path);
    }
    std::sort(extra.begin(), extra.end(), [](const std::string& a, const std::string& b) {
      return a.size() > b.size();  // the deeper first
    });
    for (const std::string& path : extra) rtl::os::RemoveDir(path);
  }

  // --- Every thread ---

  void Work() {
    TInflateState inflater;
    std::vector<char> piece;
    TThreadTools tools(FArchive, FArchiveLock, FArchiveSize, inflater, piece, FCreationMask);
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      if (RunNext(lock, tools)) continue;
      if (FFinished) return;
      FWork.wait(lock);
    }
  }

  // Runs the next entries waiting, a few small ones of one folder at once,
  // if there are any.
  bool RunNext(std::unique_lock<std::mutex>& lock, TThreadTools& tools) {
    if (FWaiting.Empty()) return false;
    // The calling thread takes the oldest entry first: it waits for it.
    const size_t first = &tools == &FCallerTools ? FCommitted : SIZE_MAX;
    std::vector<size_t> batch{FWaiting.Take(first, tools.Group)};
    uint64_t packed = FJobs[batch[0]]->Entry->CompressedSize();
    while (batch.size() < kBatchEntries && packed < kBatchBytes && FWaiting.HasMore(tools.Group)) {
      batch.push_back(FWaiting.Take(SIZE_MAX, tools.Group));
      packed += FJobs[batch.back()]->Entry->CompressedSize();
    }
    // Done together: the calling thread, waiting for one of them, wakes once.
    std::vector<int64_t> sizes;
    lock.unlock();
    for (const size_t index : batch) {
      tools.PendingSize = -1;
      Execute(*FJobs[index], tools);
      sizes.push_back(tools.PendingSize);
    }
    lock.lock();
    for (size_t i = 0; i < batch.size(); ++i) {
      TJob& job = *FJobs[batch[i]];
      FWaiting.Done(tools.Group);
      job.PendingSize = sizes[i];
      job.Done = true;
      if (job.Index == FAwaited) FProgressed.notify_one();
    }
    return true;
  }

  void Execute(TJob& job, TThreadTools& thread) {
    if (job.Error || job.Cancelled) return;
    TUnpackTools& tools = thread.Tools;
    const bool report = static_cast<bool>(FZip.OnDecompressFile());
    tools.OnProgress = [this, &job, &thread, report](rtl::TStream& sender) {
      if (job.Cancelled) throw TCancelled();
      if (!report) return;
      std::lock_guard<std::mutex> guard(FLock);
      job.PendingSize = thread.PendingSize;
      job.Progress.push_back(sender.Position());
      if (job.Index == FAwaited) FProgressed.notify_one();
    };
    try {
      if (!job.FoldersMade && job.Work != TWork::Test) MakeFolders(job);
      RunWork(job, tools);
    } catch (...) {
      job.Error = std::current_exception();
    }
  }

  void RunWork(TJob& job, TUnpackTools& tools) {
    const TOvraZipEntriesEntry& entry = *job.Entry;
    switch (job.Work) {
      case TWork::Folders:
      case TWork::Folder:
        return;  // its folders made already
      case TWork::Test:
        if (FSink != nullptr && *FSink) {
          const std::unique_ptr<rtl::TStream> sink = (*FSink)(*job.Entry);
          UnpackEntry(FEntries, entry, *sink, tools);
          return sink->Flush();
        } else {
          TDiscardingStream sink;
          return UnpackEntry(FEntries, entry, sink, tools);
        }
      case TWork::File:
        if (IsSpecialIn(job.Folder, job.Target.Leaf)) {
          job.Special = true;
          return;
        }
        job.File = std::make_unique<TExtractedFile>(job.Target.Path, job.Folder);
        job.ModeSet = job.File->Write(FEntries, entry, tools);
        return;
    }
  }

  // The folders of the way to the job's target, checked and made, the one
  // it goes in held.
  void MakeFolders(TJob& job) {
    job.Folder = FTree.Reach(job.Target.FolderPart, job.Target.Name, &job.Made);
    job.Reached = true;
  }

  TOvraZipEntries& FEntries;
  TOvraZip& FZip;
  rtl::TThreadPool& FPool;
  rtl::TStream& FArchive;
  int64_t& FPendingSize;
  const std::string* FTarget;
  const TOvraZipEntries::TOnEntryTested* FTested;
  const TOvraZipEntries::TEntrySink* FSink;
  const uint32_t FCreationMask;
  std::mutex FArchiveLock;
  const int64_t FArchiveSize;
  TThreadTools FCallerTools;
  TTargetTree FTree;
  TFolderFinish FFolders;
  std::vector<TOvraZipEntriesEntry*> FMarked;
  std::vector<std::unique_ptr<TJob>> FJobs;  // those planned and not yet committed
  size_t FAhead = 0;

  // The calling thread's own.
  size_t FPlanned = 0;                     // jobs whose work is decided
  size_t FCommitted = 0;                   // jobs finished and reported
  std::map<std::string, size_t> FWriters;  // path key: the last job that writes that file
  std::map<std::string, size_t> FGroupOf;  // folder key: its group
  bool FStopped = false;
  std::exception_ptr FAbort, FFirstError;
  size_t FAbortAt = 0;
  std::set<std::string> FKept;  // folders the committed jobs made or found
  std::string FLastKept;

  // Under FLock.
  std::mutex FLock;
  std::condition_variable FWork, FProgressed;
  size_t FDispatched = 0;
  size_t FAwaited = SIZE_MAX;  // the entry the calling thread waits for
  TWaiting FWaiting;
  bool FFinished = false;
};

}  // namespace

void ExtractOnThreads(TOvraZipEntries& entries, const std::string& TargetFolder) {
  TOvraZip& zip = *entries.OwnerZip;
  zip.RequireOpenArchive("read an entry");
  TRun(entries, zip.Pool(), zip.Archive(), zip.Inflater(), zip.FUnpackPiece, zip.FPendingSize,
       &TargetFolder, nullptr, nullptr)
      .Go();
}

void TestOnThreads(TOvraZipEntries& entries, const TOvraZipEntries::TOnEntryTested& Tested,
                   const TOvraZipEntries::TEntrySink& Sink) {
  TOvraZip& zip = *entries.OwnerZip;
  zip.RequireOpenArchive("read an entry");
  TRun(entries, zip.Pool(), zip.Archive(), zip.Inflater(), zip.FUnpackPiece, zip.FPendingSize,
       nullptr, &Tested, &Sink)
      .Go();
}

}  // namespace ovrazip
