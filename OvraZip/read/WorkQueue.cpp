// The work queue of extraction on threads.
#include "read/WorkQueue.h"

#include <algorithm>
#include <cstring>

namespace ovrazip {

namespace {

// What a thread takes at once: small entries of one folder, up to so many
// or so many packed bytes.
constexpr size_t kBatchEntries = 16;
constexpr uint64_t kBatchBytes = 64 * 1024;

}  // namespace

// Alternates between copying what the buffer holds at FPosition and reading the archive, until
// count bytes are there or the archive gives none. The result is short at the end of the archive.
int32_t TSharedArchive::Read(void* buffer, int32_t count) {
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
    // With 10 KiB left in the buffer, a read of 100 KiB copies those first and takes the other 90
    // KiB directly. The buffer keeps its old range, which stays valid because the archive does not
    // change.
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

int32_t TSharedArchive::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: the archive is read here");
}

// Only the position moves, without the lock. The buffer is kept, so going back within its range
// costs no read of the archive.
int64_t TSharedArchive::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  if (origin == rtl::TSeekOrigin::soBeginning) FPosition = offset;
  if (origin == rtl::TSeekOrigin::soCurrent) FPosition += offset;
  if (origin == rtl::TSeekOrigin::soEnd) FPosition = Size() + offset;
  return FPosition;
}

void TSharedArchive::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: the archive is read here");
}

int32_t TSharedArchive::ReadArchive(char* buffer, int32_t count) {
  // The lock must span both calls: the archive has one position, which another thread could move
  // between them. A negative result counts as nothing read.
  std::lock_guard<std::mutex> guard(FLock);
  FArchive.SetPosition(FPosition);
  return std::max(0, FArchive.Read(buffer, count));
}

void TWaiting::Add(size_t index, size_t group) {
  if (group >= FGroups.size()) FGroups.resize(group + 1);
  // FFronts holds one item for each group with waiting entries, keyed by its front entry; a group
  // that already has some keeps its item.
  if (FGroups[group].Jobs.empty()) FFronts[index] = group;
  FGroups[group].Jobs.push_back(index);
}

// first is found only when it is at the front of its group. group is updated to where the entry
// came from, so the thread's next call prefers that group.
size_t TWaiting::Take(size_t first, size_t& group) {
  const auto waiting = FFronts.find(first);
  if (waiting != FFronts.end()) {
    group = waiting->second;
  } else if (group >= FGroups.size() || FGroups[group].Jobs.empty()) {
    // The lowest waiting entry is the fallback if every group is busy. With fronts 3 in a busy
    // group and 5 in an idle one, 5 is taken.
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
  // The group is filed again under its new front: after 3 is taken from 3 and 7, its key is 7.
  FFronts.erase(index);
  if (!chosen.Jobs.empty()) FFronts[chosen.Jobs.front()] = group;
  // Counts entries, not threads: a batch of five adds five, and RunNext calls Done once for each.
  ++chosen.Busy;
  return index;
}

void TWorkQueue::Dispatch(size_t planned) {
  if (FDispatched >= planned) return;
  std::lock_guard<std::mutex> guard(FLock);
  // A thread for every few entries; those that find nothing left sleep
  // again.
  for (size_t added = 0; FDispatched < planned; ++FDispatched, ++added) {
    FWaiting.Add(FDispatched, FJobs[FDispatched]->Group);
    // Ten new entries wake up to three threads, at the first, fifth and ninth.
    if (added % 4 == 0) FWork.notify_one();
  }
}

bool TWorkQueue::IsDone(size_t index) {
  std::lock_guard<std::mutex> guard(FLock);
  return FJobs[index]->Done;
}

void TWorkQueue::Await(TJob& job, TThreadTools& tools, const TDeliver& deliver) {
  std::unique_lock<std::mutex> lock(FLock);
  FAwaited = job.Index;
  size_t delivered = 0;
  for (;;) {
    while (delivered < job.Progress.size()) {
      // Both values are copied under the lock, since a worker may add to Progress, and so move its
      // storage, while deliver runs.
      const int64_t current = job.Progress[delivered++];
      const int64_t total = job.PendingSize;
      lock.unlock();
      deliver(current, total);
      lock.lock();
    }
    // Tested only after the events are drained and under the same lock, so none recorded before
    // Done is lost.
    if (job.Done) return;
    // The calling thread takes the entry it waits for first.
    if (!RunNext(lock, tools, job.Index)) FProgressed.wait(lock);
  }
}

void TWorkQueue::Finish() {
  std::lock_guard<std::mutex> guard(FLock);
  // Set under the lock, so that a thread in Serve cannot miss the wake-up between testing the flag
  // and going to sleep.
  FFinished = true;
  FWork.notify_all();
}

void TWorkQueue::Serve(TThreadTools& tools) {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // SIZE_MAX matches no entry, so there is no preference. FFinished is looked at only once
    // nothing waits, so entries already dispatched still run.
    if (RunNext(lock, tools, SIZE_MAX)) continue;
    if (FFinished) return;
    FWork.wait(lock);
  }
}

void TWorkQueue::Progressed(TJob& job, int64_t total, int64_t current) {
  std::lock_guard<std::mutex> guard(FLock);
  job.PendingSize = total;
  job.Progress.push_back(current);
  if (job.Index == FAwaited) FProgressed.notify_one();
}

// Runs the next entries waiting, a few small ones of one folder at once,
// if there are any.
bool TWorkQueue::RunNext(std::unique_lock<std::mutex>& lock, TThreadTools& tools, size_t first) {
  if (FWaiting.Empty()) return false;
  std::vector<size_t> batch{FWaiting.Take(first, tools.Group)};
  uint64_t packed = FJobs[batch[0]]->Entry->CompressedSize();
  // The size is tested before an entry is added, so the last one may pass the limit: after 60 KiB,
  // a 1 MiB entry still joins.
  while (batch.size() < kBatchEntries && packed < kBatchBytes && FWaiting.HasMore(tools.Group)) {
    batch.push_back(FWaiting.Take(SIZE_MAX, tools.Group));
    packed += FJobs[batch.back()]->Entry->CompressedSize();
  }
  // Done together: the calling thread, waiting for one of them, wakes once.
  std::vector<int64_t> sizes;
  // The batch is out of FWaiting, so no other thread can take these jobs while the lock is
  // released.
  lock.unlock();
  for (const size_t index : batch) {
    // The tools serve one job after another; without the reset, a job that sets no size would
    // report the previous one's.
    tools.PendingSize = -1;
    FRun(*FJobs[index], tools);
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

}  // namespace ovrazip
