// The plan of extraction on threads: what becomes of each marked entry,
// decided on the calling thread in collection order. Internal to the
// component.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "read/ExtractJob.h"

namespace ovrazip {

// The calling thread's own.
class TExtractPlan {
 public:
  // The last job before job that writes its file or a file on its way: it
  // must be in place, or have failed, before job is planned further.
  std::optional<size_t> LastWriterOnTheWay(const TJob& job) const;
  // The job's work, folder group and the file it writes, given the action
  // as the question (if any) left it.
  void Decide(TJob& job, TOverwriteAction action);
  // Job is in place: no later job waits for it.
  void Committed(const TJob& job);

 private:
  std::map<std::string, size_t> FWriters;  // path key: the last job that writes that file
  std::map<std::string, size_t> FGroupOf;  // folder key: its group
};

}  // namespace ovrazip
