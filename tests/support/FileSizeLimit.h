// A file-size limit stands in for a full disk: writes past it fail (with
// SIGXFSZ ignored) as they would when the disk is full.
#pragma once

#if !defined(_WIN32)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

namespace testsupport {

// Runs call with files limited to bytes; the limit is lifted afterwards.
template <typename F>
void WithFileSizeLimit(rlim_t bytes, F&& call) {
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = bytes;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  call();
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
}

}  // namespace testsupport
#endif
