// TThreadPool: a fixed set of worker threads that run the jobs of one call
// at a time, the calling thread working beside them. The workers start with
// the first call that has more than one job.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rtl {

// The most threads a user may ask for.
constexpr int kMostThreads = 256;

// A thread count as a user gives it (--threads N): digits only, 1 to
// kMostThreads; false for anything else.
bool ParseThreadCount(const std::string& text, int& threads);

class TThreadPool {
 public:
  // threads: how many run jobs at once, the caller included; 0 takes the
  // number of processors the process may use. 1 runs everything on the
  // calling thread.
  explicit TThreadPool(int threads);
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  int Threads() const { return FThreads; }

  // Runs job(0) .. job(count - 1), in any order and at once as far as the
  // threads go, and returns when all are done. Once every job has ended, the
  // exception of the lowest-index job that failed is raised here, whichever
  // failed first.
  void RunAll(int count, const std::function<void(int)>& job);
  // Runs lead on the calling thread while the other threads run job(0) ..
  // job(count - 1); once lead returns the caller takes what is left. Lead
  // must see to it that the jobs end. Raises lead's exception, else a job's.
  void RunBeside(const std::function<void()>& lead, int count, const std::function<void(int)>& job);
  // RunAll in two steps, so that the caller can do other work meanwhile:
  // Start hands the jobs to the workers and returns at once; Wait runs on
  // the calling thread what they have not taken (all of it with one
  // thread), waits for the rest and raises as RunAll does. Nothing else may
  // use the pool in between.
  void Start(int count, std::function<void(int)> job);
  void Wait();

 private:
  void StartWorkers();
  void Work();
  // Takes and runs jobs of the current call until none is left.
  void Drain(std::unique_lock<std::mutex>& lock);
  // Hands job to the threads; then Finish ends the call.
  void Begin(std::unique_lock<std::mutex>& lock, int count, const std::function<void(int)>& job);
  void Finish(std::unique_lock<std::mutex>& lock, std::exception_ptr error);

  int FThreads;
  std::vector<std::thread> FWorkers;
  std::mutex FMutex;
  std::condition_variable FWake, FDone;
  std::function<void(int)> FOwnedJob;  // Start's job, till Wait ends
  const std::function<void(int)>* FJob = nullptr;
  int FNext = 0, FCount = 0, FRunning = 0;
  std::exception_ptr FError;  // of job FErrorIndex
  int FErrorIndex = 0;
  bool FStopping = false;
};

}  // namespace rtl
