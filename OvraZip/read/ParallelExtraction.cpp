// Extraction on the component's threads. The threads unpack the marked
// entries ahead, each file into a temporary file of its own, and put a new
// file in place at once; the calling thread takes the entries in
// collection order: it asks OnOverwriteFile, passes on the progress events,
// puts each file that replaces another in place and reports each failure,
// so that the files, events and errors are those of one thread. Entries that would write a file on
// the same path wait for each other. The parts: the plan (ExtractPlan), the work queue (WorkQueue)
// and the ordered commit (OrderedCommit); the run here leads them.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/ArchiveState.h"
#include "codec/ZlibStreams.h"
#include "read/EntryPassword.h"
#include "read/ExtractJob.h"
#include "read/ExtractPlan.h"
#include "read/Extraction.h"
#include "read/OrderedCommit.h"
#include "read/WorkQueue.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// How many entries may be under way beyond the oldest unfinished one, for
// each thread: enough for the threads to work in folders of their own.
constexpr size_t kAheadPerThread = 128;
// Entries planned before the threads get them, at most.
constexpr size_t kDispatchBatch = 64;

class TRun {
 public:
  // What the component's own thread unpacks with: its archive, inflate
  // state, buffer, and the size its progress events report; and its pool.
  struct TOwnTools {
    rtl::TThreadPool& Pool;
    rtl::TStream& Archive;
    TInflateState& Inflater;
    std::vector<char>& Piece;
    int64_t& PendingSize;
  };

  TRun(TOvraZipEntries& entries, const std::string& folder, const TOwnTools& own)
      : FEntries(entries),
        FZip(*entries.OwnerZip()),
        FPool(own.Pool),
        FArchive(own.Archive),
        FPendingSize(own.PendingSize),
        FCreationMask(rtl::os::FileCreationMask()),
        FArchiveSize(own.Archive.Size()),
        FCallerTools(own.Archive, FArchiveLock, FArchiveSize, own.Inflater, own.Piece,
                     FCreationMask),
        FTree(folder),
        FCommit(entries, FTree, FCreationMask, FJobs) {
    for (TOvraZipEntriesEntry& entry : entries)
      if (entry.Marked) FMarked.push_back(&entry);
    FJobs.resize(FMarked.size());
  }

  void Go() {
    const int threads = FPool.Threads();
    FAhead = kAheadPerThread * static_cast<size_t>(threads);
    std::exception_ptr error;
    try {
      FPool.RunBeside([this] { Lead(); }, threads - 1, [this](int) { Work(); });
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) error = FCommit.StopError();
    if (error) FCommit.Abandon();
    if (error) std::rethrow_exception(error);
    if (FCommit.FirstError()) std::rethrow_exception(FCommit.FirstError());
  }

 private:
  bool Stopped() const { return FCommit.Stopped(); }
  size_t Committed() const { return FCommit.Committed(); }

  // --- The calling thread ---

  void Lead() {
    struct TEnd {
      TWorkQueue& Queue;
      ~TEnd() { Queue.Finish(); }
    } end{FQueue};
    TOverwriteAction action = FZip.OverwriteAction();
    for (size_t index = 0; index < FJobs.size() && !Stopped(); ++index) {
      while (index >= Committed() + FAhead && !Stopped()) CommitNext();
      if (Stopped()) break;
      // Made when planned, dropped when committed: memory for the entries
      // under way only.
      FJobs[index] = std::make_unique<TJob>();
      TJob& job = *FJobs[index];
      job.Index = index;
      job.Entry = FMarked[index];
      try {
        Plan(job, action);
      } catch (...) {
        job.Error = std::current_exception();
      }
      if (Stopped()) break;
      FPlanned = index + 1;
      if (FPlanned - FQueue.Dispatched() < kDispatchBatch) continue;
      FQueue.Dispatch(FPlanned);
      while (Committed() < FPlanned && FQueue.IsDone(Committed()) && !Stopped()) CommitNext();
    }
    while (Committed() < FPlanned && !Stopped()) CommitNext();
  }

  // What becomes of the job, decided in order, with the question asked
  // where one thread would ask it.
  void Plan(TJob& job, TOverwriteAction& action) {
    AskPassword(FZip, *job.Entry);
    job.Target = TargetOf(FZip, *job.Entry, FTree.Root());
    // An entry whose path, or a folder on its way, is a file that an entry
    // before it writes sees that entry's file in place, or its failure.
    if (const auto writer = FPlan.LastWriterOnTheWay(job))
      while (Committed() <= *writer && !Stopped()) CommitNext();
    if (action != oaOverwriteAll && action != oaSkipAll && FZip.OnOverwriteFile()) {
      // Asked after the entries before it are in place and reported.
      while (Committed() < job.Index && !Stopped()) CommitNext();
      if (Stopped()) return;
      job.FoldersMade = true;
      MakeFolders(job);
      if (rtl::os::FileExists(job.Target.Path)) {
        std::string askedName = job.Target.Path;  // the handler may change it; it is not used
        FZip.OnOverwriteFile()(FZip, askedName, action);
      }
    }
    FPlan.Decide(job, action);
  }

  // Waits for the oldest entry not yet committed, passing on its progress
  // events and working on others meanwhile, then finishes it.
  void CommitNext() {
    FQueue.Dispatch(FPlanned);
    TJob& job = *FJobs[Committed()];
    std::exception_ptr handlerError;
    FQueue.Await(job, FCallerTools, [&](int64_t current, int64_t total) {
      if (handlerError) return;
      try {
        FPendingSize = total;
        FZip.OnDecompressFile()(FZip, ProgressValue(current), ProgressValue(total));
      } catch (...) {
        handlerError = std::current_exception();
        job.Cancelled = true;
      }
    });
    FCommit.Commit(job, handlerError, FCallerTools, FPendingSize);
    FPlan.Committed(job);
    FJobs[job.Index].reset();
  }

  // --- Every thread ---

  void Work() {
    TInflateState inflater;
    std::vector<char> piece;
    TThreadTools tools(FArchive, FArchiveLock, FArchiveSize, inflater, piece, FCreationMask);
    FQueue.Serve(tools);
  }

  void Execute(TJob& job, TThreadTools& thread) {
    if (job.Error || job.Cancelled) return;
    TUnpackTools& tools = thread.Tools;
    const bool report = static_cast<bool>(FZip.OnDecompressFile());
    tools.OnProgress = [this, &job, &thread, report](rtl::TStream& sender) {
      if (job.Cancelled) throw TCancelled();
      if (report) FQueue.Progressed(job, thread.PendingSize, sender.Position());
    };
    try {
      if (!job.FoldersMade) MakeFolders(job);
      RunWork(job, tools);
    } catch (...) {
      job.Error = std::current_exception();
    }
  }

  void RunWork(TJob& job, TUnpackTools& tools) {
    // A folder's, or a skipped entry's, folders are made already.
    if (job.Work == TWork::File) WriteFile(job, tools);
  }

  // The job's file, written whole; put in place at once where nothing is
  // there yet, else by the calling thread at its turn.
  void WriteFile(TJob& job, TUnpackTools& tools) {
    const TEntryTarget& target = job.Target;
    const auto kind = job.Folder ? job.Folder->KindOf(target.Leaf) : rtl::TFolder::TKind::None;
    if (kind == rtl::TFolder::TKind::Special) {
      job.Special = true;
      return;
    }
    job.File = std::make_unique<TExtractedFile>(target.Path, job.Folder);
    job.ModeSet = job.File->Write(FEntries, *job.Entry, tools);
    if (kind != rtl::TFolder::TKind::None || !job.Folder || job.Cancelled) return;
    job.File->Place();
    job.File.reset();
    job.Placed = true;
    FTree.RemoveStaleStagedFiles(target.FolderPart, *job.Folder, target.Leaf);
    ApplyAttributeBits(FZip, *job.Entry, *job.Folder, target.Leaf, job.ModeSet);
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
  int64_t& FPendingSize;  // the component's, set by the calling thread
  const uint32_t FCreationMask;
  std::mutex FArchiveLock;  // each read of the archive, by any thread
  const int64_t FArchiveSize;
  std::vector<TOvraZipEntriesEntry*> FMarked;
  TJobs FJobs;  // slots written by the calling thread; see TJob for the rest
  TThreadTools FCallerTools;
  TTargetTree FTree;  // used by every thread; locks itself
  TWorkQueue FQueue{FJobs, [this](TJob& job, TThreadTools& tools) { Execute(job, tools); }};

  // The calling thread's own.
  TExtractPlan FPlan;
  TOrderedCommit FCommit;
  size_t FAhead = 0;
  size_t FPlanned = 0;  // jobs whose work is decided
};

}  // namespace

void ExtractOnThreads(TOvraZipEntries& entries, const std::string& TargetFolder) {
  TOvraZip& zip = *entries.OwnerZip();
  zip.RequireOpenArchive("read an entry");
  TRun(entries, TargetFolder,
       {zip.State().Pool(), zip.State().Archive(), zip.State().Inflater(),
        zip.State().UnpackPiece(), zip.State().PendingSize()})
      .Go();
}

}  // namespace ovrazip
