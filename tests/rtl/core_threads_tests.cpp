#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/ThreadPool.h"

namespace {

// Every job runs once, whatever the number of threads, by RunAll as by
// Start and Wait, and a pool serves one call after another. With one
// thread Start leaves all to Wait, on the calling thread.
TEST(ThreadPool, RunsEveryJobOnceForEachCall) {
  for (const bool split : {false, true}) {
    for (int threads : {1, 2, 8}) {
      rtl::TThreadPool pool(threads);
      for (int count : {0, 1, 100}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        auto job = [&](int i) { ++runs[static_cast<size_t>(i)]; };
        if (split) {
          pool.Start(count, job);
          if (threads == 1) {
            for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<size_t>(i)], 0);
          }
          pool.Wait();
        } else {
          pool.RunAll(count, job);
        }
        for (int i = 0; i < count; ++i)
          EXPECT_EQ(runs[static_cast<size_t>(i)], 1) << threads << " threads, job " << i;
      }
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

// The error raised is the lowest failing job's, as one thread would have
// met it, though a later one failed first. With two threads the timing is
// fixed: one thread holds job 0 till job 2 ends, and the other thread runs
// job 2 only after job 1 has failed.
TEST(ThreadPool, RaisesTheLowestFailingJobsError) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "Start and Wait" : "RunAll");
    rtl::TThreadPool pool(2);
    std::latch laterDone(1);
    auto job = [&](int i) {
      if (i == 0) laterDone.wait();
      if (i == 2) laterDone.count_down();
      if (i < 2) throw std::runtime_error("job " + std::to_string(i) + " failed");
    };
    try {
      if (split) {
        pool.Start(3, job);
        pool.Wait();
      } else {
        pool.RunAll(3, job);
      }
      ADD_FAILURE() << "nothing raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 0 failed");
    }
  }
}

}  // namespace
