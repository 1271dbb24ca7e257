// The ordered commit of extraction on threads: each job finished on the
// calling thread in collection order, its file put in place and its
// outcome reported as one thread would, and what a stop leaves behind.
// Internal to the component.
#pragma once

#include <cstdint>
#include <exception>
#include <set>
#include <string>

#include "read/ExtractJob.h"
#include "read/WorkQueue.h"

namespace ovrazip {

// The calling thread's own.
class TOrderedCommit {
 public:
  TOrderedCommit(TOvraZipEntries& entries, TTargetTree& tree, uint32_t creationMask, TJobs& jobs)
      : FEntries(entries),
        FZip(*entries.OwnerZip()),
        FTree(tree),
        FJobs(jobs),
        FFolders(FZip, tree, creationMask) {}

  size_t Committed() const { return FCommitted; }
  bool Stopped() const { return FStopped; }
  // Finishes the oldest job, done on its thread: handlerError is what a
  // progress handler raised for it. tools: the calling thread's, for a
  // device or pipe written at its turn; pendingSize the component's.
  void Commit(TJob& job, const std::exception_ptr& handlerError, TThreadTools& tools,
              int64_t& pendingSize);
  // After a stop, once every thread is done: the entries after the one that
  // failed leave nothing behind, no file and no folder one thread would not
  // have made.
  void Abandon();
  // What the run raises at its end, if anything: the stop's error, or the
  // first error ContinueOnError went past.
  const std::exception_ptr& StopError() const { return FAbort; }
  const std::exception_ptr& FirstError() const { return FFirstError; }

 private:
  void Finish(TJob& job, TThreadTools& tools, int64_t& pendingSize);
  void KeepFolders(const TJob& job, bool done);
  void Report(TJob& job, const std::exception_ptr& error);
  // Takes back the new file its thread put in place for a job that failed
  // or came after a stop.
  void Unplace(TJob& job);
  // Ends the call at the entry of index: the entries after it are dropped.
  void Stop(size_t index, std::exception_ptr error);

  TOvraZipEntries& FEntries;
  TOvraZip& FZip;
  TTargetTree& FTree;
  TJobs& FJobs;
  TFolderFinish FFolders;
  size_t FCommitted = 0;  // jobs finished and reported
  bool FStopped = false;
  std::exception_ptr FAbort, FFirstError;
  size_t FAbortAt = 0;
  std::set<std::string> FKept;  // folders the committed jobs made or found
  std::string FLastKept;
};

}  // namespace ovrazip
