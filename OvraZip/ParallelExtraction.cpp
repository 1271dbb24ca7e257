// Extraction and testing on the component's threads. The threads unpack the
// marked entries ahead, each file into a temporary file of its own; the
// calling thread takes the entries in collection order: it asks
// OnOverwriteFile, passes on the progress events, puts each file in place
// and reports each failure, so that the files, events and errors are those
// of one thread. Entries that would write a file on the same path wait for
// each other.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/internal/Extraction.h"
#include "OvraZip/internal/ZlibStreams.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// How many entries may be under way beyond the oldest unfinished one, for
// each thread.
constexpr size_t kAheadPerThread = 32;

// A view of a shared archive with a position of its own; each read takes
// the lock.
class TSharedArchive : public rtl::TStream {
 public:
  TSharedArchive(rtl::TStream& archive, std::mutex& lock) : FArchive(archive), FLock(lock) {}

  int32_t Read(void* buffer, int32_t count) override {
    std::lock_guard<std::mutex> guard(FLock);
    FArchive.SetPosition(FPosition);
    const int32_t got = FArchive.Read(buffer, count);
    if (got > 0) FPosition += got;
    return got;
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
  int64_t Size() override {
    std::lock_guard<std::mutex> guard(FLock);
    return FArchive.Size();
  }

 private:
  rtl::TStream& FArchive;
  std::mutex& FLock;
  int64_t FPosition = 0;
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
  TOvraZipEntriesEntry* Entry = nullptr;
  TWork Work = TWork::Test;
  TEntryTarget Target;
  bool FoldersMade = false;  // by the calling thread, which asked a question
  // Written by the thread that runs the job, read once it is done.
  std::unique_ptr<TExtractedFile> File;
  bool Special = false;  // a device or pipe at the target: written at its turn
  bool ModeSet = false;
  bool Reached = false;           // past the checks, to its folders
  std::vector<std::string> Made;  // the folders it created
  int32_t PendingSize = -1;       // its size, once its data was found
  std::exception_ptr Error;
  // Under the run's lock.
  std::vector<int32_t> Progress;  // Current of each progress event
  bool Done = false;
  std::atomic<bool> Cancelled{false};
};

// What one thread unpacks with.
struct TThreadTools {
  TThreadTools(rtl::TStream& archive, std::mutex& lock, TInflateState& inflater,
               std::vector<char>& piece, uint32_t creationMask)
      : Archive(archive, lock), Tools{Archive, inflater,    piece,
                                      nullptr, PendingSize, creationMask} {}
  TSharedArchive Archive;
  int32_t PendingSize = -1;
  TUnpackTools Tools;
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
    if (!part.empty()) key += (key.empty() ? "" : "/") + rtl::AnsiLowerCase(part);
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

// Creates folder with its missing parents, a failure ignored, adding those
// it found missing and that exist afterwards to made.
void MakeFolder(const std::string& folder, std::vector<std::string>& made) {
  if (rtl::os::DirectoryExists(folder)) return;
  std::vector<std::string> missing;
  for (const std::string& path : PathAndParents(folder)) {
    if (rtl::os::DirectoryExists(path)) break;
    missing.push_back(path);
  }
  rtl::os::ForceDirectories(folder);
  for (const std::string& path : missing)
    if (rtl::os::DirectoryExists(path)) made.push_back(path);
}

class TRun {
 public:
  // Target: the folder to extract to; null for a test, reported to tested.
  TRun(TOvraZipEntries& entries, rtl::TThreadPool& pool, rtl::TStream& archive,
       TInflateState& inflater, std::vector<char>& piece, int32_t& pendingSize,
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
        FCallerTools(archive, FArchiveLock, inflater, piece, FCreationMask),
        FFolders(FZip, FCreationMask) {
    for (TOvraZipEntriesEntry& entry : entries) {
      if (!entry.Marked) continue;
      FJobs.push_back(std::make_unique<TJob>());
      FJobs.back()->Entry = &entry;
    }
  }

  void Go() {
    FAhead = kAheadPerThread * static_cast<size_t>(FPool.Threads());
    std::exception_ptr error;
    try {
      FPool.RunBeside([this] { Lead(); }, FPool.Threads() - 1, [this](int) { Work(); });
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
      TJob& job = *FJobs[index];
      try {
        Plan(job, index, action);
      } catch (...) {
        job.Error = std::current_exception();
      }
      if (FStopped) break;
      while (index >= FCommitted + FAhead && !FStopped) CommitNext();
      if (FStopped) break;
      Dispatch(index);
      while (FCommitted <= index && HeadDone() && !FStopped) CommitNext();
    }
    while (FCommitted < FJobs.size() && !FStopped) CommitNext();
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
    if (job.Work == TWork::File) FWriters[PathKey(job.Target.Relative)] = index;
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
      while (FCommitted <= writer->second && !FStopped) CommitNext();
    }
  }

  void Dispatch(size_t index) {
    std::lock_guard<std::mutex> guard(FLock);
    FDispatched = index + 1;
    FWork.notify_one();
  }

  bool HeadDone() {
    std::lock_guard<std::mutex> guard(FLock);
    return FCommitted < FDispatched && FJobs[FCommitted]->Done;
  }

  // Waits for the oldest entry not yet committed, passing on its progress
  // events and working on others meanwhile, then finishes it.
  void CommitNext() {
    TJob& job = *FJobs[FCommitted];
    std::exception_ptr handlerError;
    {
      std::unique_lock<std::mutex> lock(FLock);
      size_t delivered = 0;
      for (;;) {
        while (delivered < job.Progress.size()) {
          const int32_t current = job.Progress[delivered++];
          const int32_t total = job.PendingSize;
          lock.unlock();
          if (!handlerError) {
            try {
              FPendingSize = total;
              FZip.OnDecompressFile()(FZip, current, total);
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
    try {
      Report(job, error);
    } catch (...) {
      Stop(index, std::current_exception());
    }
  }

  void Finish(TJob& job) {
    const TEntryTarget& target = job.Target;
    if (job.Work == TWork::Folder) FFolders.Add(target.Path, *job.Entry);
    if (job.Work != TWork::File) return;
    if (job.Special) {
      TUnpackTools tools{FCallerTools.Archive,
                         FCallerTools.Tools.Inflater,
                         FCallerTools.Tools.Piece,
                         [this](rtl::TStream& sender) { FZip.ReportDecompressProgress(sender); },
                         FPendingSize,
                         FCreationMask};
      WriteToSpecialFile(FEntries, *job.Entry, target.Path, tools);
    } else {
      job.File->Place();
    }
    ApplyAttributeBits(FZip, *job.Entry, target.Path, job.ModeSet);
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
    for (size_t i = index + 1; i < FJobs.size(); ++i) FJobs[i]->Cancelled = true;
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
    for (auto& job : FJobs) job->File.reset();
    std::set<std::string> needed;
    for (size_t i = 0; i <= FAbortAt && i < FJobs.size(); ++i) {
      const TJob& job = *FJobs[i];
      if (!job.Reached) continue;
      const bool madeItself = job.Work == TWork::Folder && i < FAbortAt;
      const std::string& deepest = madeItself ? job.Target.Path : job.Target.Folder;
      if (deepest.empty()) continue;
      for (const std::string& path : PathAndParents(deepest)) needed.insert(path);
    }
    std::vector<std::string> extra;
    for (size_t i = FAbortAt + 1; i < FJobs.size(); ++i)
      for (const std::string& path : FJobs[i]->Made)
        if (needed.count(path) == 0) extra.push_back(path);
    std::sort(extra.begin(), extra.end(), [](const std::string& a, const std::string& b) {
      return a.size() > b.size();  // the deeper first
    });
    for (const std::string& path : extra) rtl::os::RemoveDir(path);
  }

  // --- Every thread ---

  void Work() {
    TInflateState inflater;
    std::vector<char> piece;
    TThreadTools tools(FArchive, FArchiveLock, inflater, piece, FCreationMask);
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
      if (RunNext(lock, tools)) continue;
      if (FFinished) return;
      FWork.wait(lock);
    }
  }

  // Runs the next dispatched job, if there is one.
  bool RunNext(std::unique_lock<std::mutex>& lock, TThreadTools& tools) {
    if (FNextToRun >= FDispatched) return false;
    TJob& job = *FJobs[FNextToRun++];
    lock.unlock();
    tools.PendingSize = -1;
    Execute(job, tools);
    lock.lock();
    job.PendingSize = tools.PendingSize;
    job.Done = true;
    FProgressed.notify_one();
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
      job.Progress.push_back(static_cast<int32_t>(sender.Position()));
      FProgressed.notify_one();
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
        return;
      case TWork::Folder:
        return MakeFolder(job.Target.Path, job.Made);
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
        if (rtl::os::IsSpecialFile(job.Target.Path)) {
          job.Special = true;
          return;
        }
        job.File = std::make_unique<TExtractedFile>(job.Target.Path);
        job.ModeSet = job.File->Write(FEntries, entry, tools);
        return;
    }
  }

  void MakeFolders(TJob& job) {
    RefuseLinkOnTheWay(*job.Entry, job.Target, *FTarget);
    job.Reached = true;
    if (!job.Target.Folder.empty()) MakeFolder(job.Target.Folder, job.Made);
  }

  TOvraZipEntries& FEntries;
  TOvraZip& FZip;
  rtl::TThreadPool& FPool;
  rtl::TStream& FArchive;
  int32_t& FPendingSize;
  const std::string* FTarget;
  const TOvraZipEntries::TOnEntryTested* FTested;
  const TOvraZipEntries::TEntrySink* FSink;
  const uint32_t FCreationMask;
  std::mutex FArchiveLock;
  TThreadTools FCallerTools;
  TFolderFinish FFolders;
  std::vector<std::unique_ptr<TJob>> FJobs;
  size_t FAhead = 0;

  // The calling thread's own.
  size_t FCommitted = 0;                   // jobs finished and reported
  std::map<std::string, size_t> FWriters;  // path key: the last job that writes that file
  bool FStopped = false;
  std::exception_ptr FAbort, FFirstError;
  size_t FAbortAt = 0;

  // Under FLock.
  std::mutex FLock;
  std::condition_variable FWork, FProgressed;
  size_t FDispatched = 0, FNextToRun = 0;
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
