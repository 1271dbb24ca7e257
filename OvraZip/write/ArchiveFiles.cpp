// The lock of an archive file.
#include "OvraZip/ArchiveFiles.h"

#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

// Builds the lock's name from the resolved path, so that different spellings of one path meet at
// the same lock, which LockArchive then waits for and hands to its caller.
std::string ArchiveLockName(const std::string& path) {
  return rtl::os::ResolvedPath(path) + kArchiveLockMark;
}

std::shared_ptr<rtl::TFileLock> LockArchive(const std::string& path,
                                            const std::function<void()>& onWaiting) {
  bool timedOut = false;
  const auto lock = rtl::TFileLock::Take(ArchiveLockName(path),
                                         {kArchiveLockWaitSeconds * 1000, onWaiting}, timedOut);
  if (lock) return lock;
  // Tells a wait that ran out from a lock the system refused, whose error text is reported below.
  if (timedOut)
    throw rtl::EWriteError("Another program is changing the archive " + path + ": gave up after " +
                           std::to_string(kArchiveLockWaitSeconds) + " seconds");
  throw rtl::EWriteError("Cannot lock the archive " + path + ": " +
                         rtl::os::ErrorText(rtl::os::LastError()));
}

}  // namespace ovrazip
