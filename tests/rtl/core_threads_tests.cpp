#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rtl/ThreadPool.h"

namespace {

// Every job runs once, whatever the number of threads, and a pool serves
// one call after another.
TEST(ThreadPool, RunsEveryJobOnceForEachCall) {
  for (int threads : {1, 2, 8}) {
    rtl::TThreadPool pool(threads);
    for (int count : {0, 1, 100}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      pool.RunAll(count, [&](int i) { ++runs[static_cast<size_t>(i)]; });
      for (int i = 0; i < count; ++i)
        EXPECT_EQ(runs[static_cast<size_t>(i)], 1) << threads << " threads, job " << i;
    }
  }
}

// A failed job does not stop the others; the call raises once all ended,
// and the pool goes on working.
TEST(ThreadPool, RaisesAJobsErrorAfterEveryJobEnded) {
  rtl::TThreadPool pool(4);
  std::atomic<int> ended{0};
  EXPECT_THROW(pool.RunAll(50,
                           [&](int i) {
                             ++ended;
                             if (i % 7 == 3) throw std::runtime_error("job failed");
                           }),
               std::runtime_error);
  EXPECT_EQ(ended, 50);
  std::atomic<int> again{0};
  pool.RunAll(10, [&](int) { ++again; });
  EXPECT_EQ(again, 10);
}

// The lead runs on the calling thread while the other threads work; it may
// wait for them, and its error is raised once every job has ended.
TEST(ThreadPool, RunsALeadBesideTheJobs) {
  rtl::TThreadPool pool(4);
  const auto caller = std::this_thread::get_id();
  std::atomic<int> started{0};
  std::atomic<bool> release{false};
  std::thread::id leadThread;
  pool.RunBeside(
      [&] {
        leadThread = std::this_thread::get_id();
        while (started < 3) std::this_thread::yield();  // the other three are at work
        release = true;
      },
      3,
      [&](int) {
        ++started;
        while (!release) std::this_thread::yield();
      });
  EXPECT_EQ(leadThread, caller);
  std::atomic<int> ended{0};
  EXPECT_THROW(
      pool.RunBeside([] { throw std::runtime_error("lead failed"); }, 5, [&](int) { ++ended; }),
      std::runtime_error);
  EXPECT_EQ(ended, 5);
}

}  // namespace
