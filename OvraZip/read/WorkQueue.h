// The work queue of extraction on threads: the planned entries handed to
// the threads, each thread's tools, and the results and progress handed
// back to the calling thread. Internal to the component.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "codec/ZlibStreams.h"
#include "read/ExtractJob.h"

namespace ovrazip {

// A view of a shared archive with a position of its own and a buffer of
// its own, so that a thread reads small entries one after the other without
// going back to the archive; each read of the archive takes the lock.
class TSharedArchive : public rtl::TStream {
 public:
  // The archive does not change while it is shared: size is its size.
  TSharedArchive(rtl::TStream& archive, std::mutex& lock, int64_t size)
      : FArchive(archive), FLock(lock), FSize(size), FBuffer(kBufferSize) {}

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void*, int32_t) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t) override;
  int64_t Size() override { return FSize; }

 private:
  // As large as a file stream's own buffer, which reads of this size pass.
  static constexpr int32_t kBufferSize = 64 * 1024;
  int32_t ReadArchive(char* buffer, int32_t count);

  rtl::TStream& FArchive;
  std::mutex& FLock;
  const int64_t FSize;
  std::vector<char> FBuffer;
  int64_t FPosition = 0, FBufferStart = 0, FBufferValid = 0;
};

// What one thread unpacks with; its own.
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

// Entries waiting for a thread, by the folder they go in: a thread keeps
// to one folder while it has entries, and takes up a folder no other thread
// works in, so that the threads seldom wait for each other's changes to one
// folder.
class TWaiting {
 public:
  bool Empty() const { return FFronts.empty(); }
  void Add(size_t index, size_t group);
  // The next entry for a thread that last worked in group: index first
  // when it waits, else one of that group, else the first of a group no
  // thread works in, else the first. Empty() must be false.
  size_t Take(size_t first, size_t& group);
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

// The jobs handed out and their results. Used by every thread of the run.
class TWorkQueue {
 public:
  // run: does one job's work on whichever thread takes it.
  using TRunJob = std::function<void(TJob& job, TThreadTools& tools)>;
  // A progress event of the awaited job, passed on without the lock.
  using TDeliver = std::function<void(int64_t current, int64_t total)>;

  TWorkQueue(const TJobs& jobs, TRunJob run) : FJobs(jobs), FRun(std::move(run)) {}

  // The calling thread's: hands the jobs before planned to the threads.
  void Dispatch(size_t planned);
  size_t Dispatched() const { return FDispatched; }
  bool IsDone(size_t index);
  // Waits for job, passing on its progress to deliver and running others
  // with tools meanwhile.
  void Await(TJob& job, TThreadTools& tools, const TDeliver& deliver);
  // The threads are to stop once nothing is left.
  void Finish();

  // A thread's: runs jobs until Finish.
  void Serve(TThreadTools& tools);
  // From the job's own work: a piece of it is done, total its size.
  void Progressed(TJob& job, int64_t total, int64_t current);

 private:
  bool RunNext(std::unique_lock<std::mutex>& lock, TThreadTools& tools, size_t first);

  const TJobs& FJobs;
  const TRunJob FRun;
  size_t FDispatched = 0;  // written under FLock, by the calling thread only
  std::mutex FLock;
  // Under FLock.
  std::condition_variable FWork, FProgressed;
  size_t FAwaited = SIZE_MAX;  // the entry the calling thread waits for
  TWaiting FWaiting;
  bool FFinished = false;
};

}  // namespace ovrazip
