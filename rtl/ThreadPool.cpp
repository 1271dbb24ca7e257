#include "rtl/ThreadPool.h"

#include "rtl/Os.h"

#include <algorithm>
#include <exception>

#include "rtl/Os.h"

namespace rtl {

TThreadPool::TThreadPool(int threads) : FThreads(threads > 0 ? threads : os::ProcessorCount()) {}

void TThreadPool::StartWorkers() {
  // Counts from 1 because the caller is one of the threads: FThreads 4 starts three workers.
  for (int i = 1; i < FThreads; ++i) FWorkers.emplace_back([this] { Work(); });
}

TThreadPool::~TThreadPool() {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    FStopping = true;
  }
  FWake.notify_all();
  for (std::thread& worker : FWorkers) worker.join();
}

void TThreadPool::Drain(std::unique_lock<std::mutex>& lock) {
  while (FJob != nullptr && FNext < FCount) {
    const int index = FNext++;
    const std::function<void(int)>& job = *FJob;
    ++FRunning;
    lock.unlock();
    std::exception_ptr error;
    try {
      job(index);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    // The error of the lowest job, as a serial run would have met first.
    if (error && (!FError || index < FErrorIndex)) {
      FError = error;
      FErrorIndex = index;
    }
    if (--FRunning == 0 && FNext >= FCount) FDone.notify_all();
  }
}

void TThreadPool::Work() {
  std::unique_lock<std::mutex> lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || (FJob != nullptr && FNext < FCount); });
    if (FStopping) return;
    Drain(lock);
  }
}

void TThreadPool::Begin(std::unique_lock<std::mutex>& lock, int count,
                        const std::function<void(int)>& job) {
  if (count > 1 && FWorkers.empty()) StartWorkers();
  lock.lock();
  FJob = &job;
  FNext = 0;
  FCount = count;
  FError = nullptr;
  FWake.notify_all();
}

void TThreadPool::Finish(std::unique_lock<std::mutex>& lock, std::exception_ptr error) {
  Drain(lock);
  // Drain has left no index unclaimed, so FRunning at zero means the whole batch is done.
  FDone.wait(lock, [this] { return FRunning == 0; });
  FJob = nullptr;
  if (!error) error = FError;
  FError = nullptr;
  lock.unlock();
  if (error) std::rethrow_exception(error);
}

void TThreadPool::RunAll(int count, const std::function<void(int)>& job) {
  std::unique_lock<std::mutex> lock(FMutex, std::defer_lock);
  Begin(lock, count, job);
  Finish(lock, nullptr);
}

void TThreadPool::RunBeside(const std::function<void()>& lead, int count,
                            const std::function<void(int)>& job) {
  // Begin starts workers only for two jobs or more, but here even one needs a worker while the
  // caller is busy with lead.
  if (count > 0 && FWorkers.empty()) StartWorkers();
  std::unique_lock<std::mutex> lock(FMutex, std::defer_lock);
  Begin(lock, count, job);
  lock.unlock();
  std::exception_ptr error;
  try {
    lead();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  // Runs even when lead threw, since the workers may still be using job; lead's exception then
  // wins over a job's.
  Finish(lock, error);
}

void TThreadPool::Start(int count, std::function<void(int)> job) {
  FOwnedJob = std::move(job);  // no call runs: no thread reads it now
  std::unique_lock<std::mutex> lock(FMutex, std::defer_lock);
  Begin(lock, count, FOwnedJob);
}

void TThreadPool::Wait() {
  std::unique_lock<std::mutex> lock(FMutex);
  if (FJob == nullptr) return;
  // Drops the job's captures even when Finish throws.
  struct TRelease {
    std::function<void(int)>& Job;
    ~TRelease() { Job = nullptr; }
  } release{FOwnedJob};
  Finish(lock, nullptr);
}

bool ParseThreadCount(const std::string& text, int& threads) {
  // Three digits at most keep stoi from overflowing; "007" gives 7, while "257" fails the range
  // check below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int value = std::stoi(text);
  if (value < 1 || value > kMostThreads) return false;
  threads = value;
  return true;
}

}  // namespace rtl
