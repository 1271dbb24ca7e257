// Lock files and whole-file replacement beside a map.
#include "app/MapFiles.h"

#include <chrono>
#include <thread>
#include <vector>

namespace tessaly {

namespace os = rtl::os;

namespace {

// Closes a handle on every path; Close reports what closing said.
class THandle {
 public:
  explicit THandle(os::FileHandle h) : FHandle(h) {}
  ~THandle() {
    if (FHandle != os::InvalidHandle) os::FileClose(FHandle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  os::FileHandle Get() const { return FHandle; }
  bool Close() {
    const os::FileHandle h = FHandle;
    FHandle = os::InvalidHandle;
    return os::FileClose(h);
  }

 private:
  os::FileHandle FHandle;
};

void Require(bool ok) {
  if (!ok) throw ESystemError();
}

// On Windows a file that another process holds open, if only for an instant
// (to read its identity, to index or scan it), cannot be replaced: the
// rename is tried again for a short while.
bool RenameRetrying(const std::string& from, const std::string& to) {
  const int32_t accessDenied = 5, sharingViolation = 32;
  for (int attempt = 0;; ++attempt) {
    if (os::RenameFile(from, to)) return true;
    const int32_t code = os::LastError();
    if ((code != accessDenied && code != sharingViolation) || attempt == 40) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void CopyBytes(os::FileHandle from, os::FileHandle to) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const int32_t n = os::FileRead(from, buffer.data(), static_cast<int32_t>(buffer.size()));
    Require(n >= 0);
    if (n == 0) return;
    Require(os::FileWrite(to, buffer.data(), n) == n);
  }
}

}  // namespace

ESystemError::ESystemError()
    : rtl::Exception(os::ErrorText(os::LastError())), FCode(os::LastError()) {}

std::string LockFileName(const std::string& path) { return path + ".tessaly-lock"; }
std::string TemporaryFileName(const std::string& path) { return path + ".tessaly-new"; }

TMapLock::TMapLock(const std::string& map)
    : FName(LockFileName(os::ResolvedPath(map))), FHandle(os::LockFile(FName)) {
  Require(FHandle != os::InvalidHandle);
}

TMapLock::~TMapLock() { os::UnlockFile(FHandle, FName); }

void ReplaceWithCopy(const std::string& source, const std::string& target,
                     const std::string& permissionsOf) {
  TTemporaryFile temp{TemporaryFileName(target)};
  os::DeleteFile(temp.Name);  // what a killed run left
  Require(os::CreatePrivateFile(temp.Name));
  {
    THandle from(os::FileOpen(source, os::Access::Read, os::Share::DenyNone));
    Require(from.Get() != os::InvalidHandle);
    THandle to(os::FileOpen(temp.Name, os::Access::Write, os::Share::Exclusive));
    Require(to.Get() != os::InvalidHandle);
    CopyBytes(from.Get(), to.Get());
    Require(to.Close());
  }
  PlaceFile(temp, target, permissionsOf);
}

void KeepAsBackup(const std::string& mapFile, const std::string& backup) {
  {
    TTemporaryFile temp{TemporaryFileName(backup)};
    os::DeleteFile(temp.Name);  // what a killed run left
    // A file of other names too would tie the backup to them.
    if (os::LinkCount(mapFile) == 1 && os::SyncFile(mapFile) && os::LinkFile(mapFile, temp.Name)) {
      Require(RenameRetrying(temp.Name, backup));
      temp.Placed = true;
      return;
    }
  }
  ReplaceWithCopy(mapFile, backup, mapFile);
}

TTemporaryFile::~TTemporaryFile() {
  if (!Placed) os::DeleteFile(Name);
}

void PlaceFile(TTemporaryFile& temp, const std::string& target, const std::string& permissionsOf) {
  Require(os::SyncFile(temp.Name));
  Require(os::CopyPermissions(permissionsOf, temp.Name));
  Require(RenameRetrying(temp.Name, target));
  temp.Placed = true;
}

}  // namespace tessaly
