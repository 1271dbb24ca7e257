#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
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

}  // namespace
