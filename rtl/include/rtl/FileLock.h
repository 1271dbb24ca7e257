// One program at a time changing a file: an OS lock (flock on POSIX,
// LockFileEx on Windows) on a lock file beside it. It excludes programs on
// this machine; on a network share the systems' locks may not meet.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Os.h"

namespace rtl {

class TFileLock {
 public:
  struct TWait {
    int32_t Milliseconds = -1;        // negative: for as long as it takes
    std::function<void()> OnWaiting;  // once, when another holds the lock
  };

  // The lock of the lock file at lockName, shared by the takers on the
  // thread that holds it, so that a caller holding it never waits on
  // itself; other threads and processes wait. Nullptr on failure, LastError
  // set; timedOut tells a wait that ran out.
  static std::shared_ptr<TFileLock> Take(const std::string& lockName, const TWait& wait,
                                         bool& timedOut);
  // Lets go: the lock file is removed while still held.
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

 private:
  struct TGuard;
  TFileLock(std::string name, std::string key, os::FileHandle handle);
  std::string FName, FKey;
  os::FileHandle FHandle;
  std::unique_ptr<class TTemporaryFile> FListed;  // so that a signal removes the file too
};

}  // namespace rtl
