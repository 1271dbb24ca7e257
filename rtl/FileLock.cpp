// The process's shared locks on lock files.
#include "rtl/FileLock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "rtl/AnsiStrings.h"
#include "rtl/FileLockTesting.h"
#include "rtl/StagedFile.h"

namespace rtl {

namespace {

// The locks this process holds, and the thread of each.
struct THeld {
  std::weak_ptr<TFileLock> Lock;
  std::thread::id Thread;
};
std::mutex registryMutex;
std::atomic<void (*)(const std::string&)> waitHook{nullptr};
std::map<std::string, THeld>& Registry() {
  static std::map<std::string, THeld> held;
  return held;
}

// One key for every spelling of the lock file's path: its folder's identity
// and its name there.
std::string KeyOf(const std::string& name) {
  os::TFileIdentity folder;
  if (!os::GetFileIdentity(FolderOf(name), folder)) return name;
  std::string leaf = FileNameOf(name);
  if (os::FileNamesIgnoreCase()) leaf = AnsiLowerCase(leaf);
  return std::to_string(folder.Volume) + ":" + std::to_string(folder.Index) + "/" + leaf;
}

void TellWaiting(const std::string& lockName, const TFileLock::TWait& wait) {
  if (auto hook = waitHook.load()) hook(lockName);
  if (wait.OnWaiting) wait.OnWaiting();
}

}  // namespace

void SetLockWaitHook(void (*hook)(const std::string& lockName)) { waitHook = hook; }

struct TFileLock::TGuard {
  // The lock this process holds on name, else one taken without waiting;
  // nullptr with busy set while another process or thread holds it.
  static std::shared_ptr<TFileLock> Attempt(const std::string& name, bool& busy) {
    const std::string key = KeyOf(name);
    const std::lock_guard<std::mutex> guard(registryMutex);
    THeld& held = Registry()[key];
    if (auto lock = held.Lock.lock()) {
      if (held.Thread == std::this_thread::get_id()) return lock;
      busy = true;
      return nullptr;
    }
    const os::FileHandle handle = os::LockFile(name, &busy);
    if (handle == os::InvalidHandle) {
      Registry().erase(key);
      return nullptr;
    }
    std::shared_ptr<TFileLock> lock(new TFileLock(name, key, handle));
    held = {lock, std::this_thread::get_id()};
    return lock;
  }
};

TFileLock::TFileLock(std::string name, std::string key, os::FileHandle handle)
    : FName(std::move(name)),
      FKey(std::move(key)),
      FHandle(handle),
      FListed(TTemporaryFile::Adopt(FName)) {}

TFileLock::~TFileLock() {
  {
    const std::lock_guard<std::mutex> guard(registryMutex);
    auto at = Registry().find(FKey);
    if (at != Registry().end() && at->second.Lock.expired()) Registry().erase(at);
  }
  if (FListed) FListed->Keep();  // unlisted first: removed by UnlockFile alone
  os::UnlockFile(FHandle, FName);
}

std::shared_ptr<TFileLock> TFileLock::Take(const std::string& lockName, const TWait& wait,
                                           bool& timedOut) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  timedOut = false;
  for (bool told = false;; told = true) {
    bool busy = false;
    if (auto lock = TGuard::Attempt(lockName, busy)) return lock;
    if (!busy) return nullptr;
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (wait.Milliseconds >= 0 && waited >= wait.Milliseconds) {
      timedOut = true;
      return nullptr;
    }
    if (!told) TellWaiting(lockName, wait);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace rtl
