// The ordered commit of extraction on threads.
#include "read/OrderedCommit.h"

#include <algorithm>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "rtl/Os.h"

namespace ovrazip {

void TOrderedCommit::Commit(TJob& job, const std::exception_ptr& handlerError, TThreadTools& tools,
                            int64_t& pendingSize) {
  const size_t index = FCommitted++;
  if (job.PendingSize >= 0) pendingSize = job.PendingSize;
  std::exception_ptr error = handlerError ? handlerError : job.Error;
  if (!error) {
    try {
      Finish(job, tools, pendingSize);
    } catch (...) {
      error = std::current_exception();
    }
  }
  job.File.reset();  // a file not put in place goes
  if (error) Unplace(job);
  KeepFolders(job, !error);
  try {
    Report(job, error);
  } catch (...) {
    Stop(index, std::current_exception());
  }
}

// Notes the folders one thread would have made for the job, which a stop
// after it keeps.
void TOrderedCommit::KeepFolders(const TJob& job, bool done) {
  if (!job.Reached) return;
  const std::string& deepest =
      done && job.Work == TWork::Folder ? job.Target.Path : job.Target.Folder;
  if (deepest.empty() || deepest == FLastKept) return;
  FLastKept = deepest;
  for (const std::string& path : PathAndParents(deepest)) FKept.insert(path);
}

void TOrderedCommit::Finish(TJob& job, TThreadTools& thread, int64_t& pendingSize) {
  const TEntryTarget& target = job.Target;
  if (job.Work == TWork::Folder) FFolders.Add(target.FolderPart, *job.Entry);
  if (job.Work != TWork::File || job.Placed) return;
  if (job.Special) {
    TUnpackTools tools{
        thread.Archive,     thread.Tools.Inflater,
        thread.Tools.Piece, [this](rtl::TStream& sender) { FZip.ReportDecompressProgress(sender); },
        pendingSize,        thread.Tools.CreationMask};
    WriteToSpecialFile(FEntries, *job.Entry, *job.Folder, target.Leaf, target.Path, tools);
  } else {
    job.File->Place();
    FTree.RemoveStaleStagedFiles(target.FolderPart, *job.Folder, target.Leaf);
  }
  ApplyAttributeBits(FZip, *job.Entry, *job.Folder, target.Leaf, job.ModeSet);
}

// The entry's outcome, as one thread would report it.
void TOrderedCommit::Report(TJob& job, const std::exception_ptr& error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (!FZip.ContinueOnError()) throw;
    if (!FFirstError) FFirstError = error;
    if (FZip.OnExtractError()) FZip.OnExtractError()(FZip, *job.Entry, e);
  }
}

void TOrderedCommit::Unplace(TJob& job) {
  // It was new: removing it leaves what one thread would have left.
  if (job.Placed) job.Folder->RemoveFile(job.Target.Leaf);
  job.Placed = false;
}

void TOrderedCommit::Stop(size_t index, std::exception_ptr error) {
  FAbort = std::move(error);
  FAbortAt = index;
  FStopped = true;
  for (size_t i = index + 1; i < FJobs.size(); ++i)
    if (FJobs[i]) FJobs[i]->Cancelled = true;
}

void TOrderedCommit::Abandon() {
  std::vector<std::string> extra;
  for (const auto& job : FJobs) {
    if (!job) continue;
    job->File.reset();
    if (job->Index > FAbortAt) Unplace(*job);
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

}  // namespace ovrazip
