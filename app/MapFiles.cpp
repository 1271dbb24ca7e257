// Lock files and whole-file replacement beside a map.
#include "app/MapFiles.h"

#include <vector>

#include "OvraZip/ArchiveFiles.h"

namespace tessaly {

namespace os = rtl::os;

namespace {

// Closes a handle on every path; Close reports what closing said.
class THandle {
 public:
  // Takes ownership of h. An invalid handle is accepted too, and the destructor then closes
  // nothing, so a caller can construct first and test Get afterwards.
  explicit THandle(os::FileHandle h) : FHandle(h) {}
  ~THandle() {
    if (FHandle != os::InvalidHandle) os::FileClose(FHandle);
  }
  // A copy would close the same handle a second time.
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

// ESystemError reads the last error code when it is constructed, so this must directly follow the
// call it judges; another OS call in between could replace the code.
void Require(bool ok) {
  if (!ok) throw ESystemError();
}

const rtl::TTempNamePattern kNewFilePattern{".tessaly-new", false};

// A negative read raises, zero ends the copy, and a write that takes fewer bytes than were read
// counts as a failure. With full reads, a 600 KiB file goes in pieces of 256, 256 and 88 KiB.
void CopyBytes(os::FileHandle from, os::FileHandle to) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const int32_t n = os::FileRead(from, buffer.data(), static_cast<int32_t>(buffer.size()));
    Require(n >= 0);
    if (n == 0) return;
    Require(os::FileWrite(to, buffer.data(), n) == n);
  }
}

void CopyInto(const std::string& source, const rtl::TFileStream& to) {
  THandle from(os::FileOpen(source, os::Access::Read, os::Share::DenyNone));
  Require(from.Get() != os::InvalidHandle);
  CopyBytes(from.Get(), to.Handle());
}

}  // namespace

ESystemError::ESystemError()
    : rtl::Exception(os::ErrorText(os::LastError())), FCode(os::LastError()) {}

std::string LockFileName(const std::string& path) { return ovrazip::ArchiveLockName(path); }
std::string TemporaryFileName(const std::string& path) {
  return rtl::TemporaryName(path, kNewFilePattern);
}

// The deletion's result is ignored, as there is usually nothing to delete. The repair and the
// restore call this with the map's lock held, so the file removed is not one a running repair
// still writes.
std::unique_ptr<rtl::TStagedFile> StageBeside(const std::string& target, rtl::TCreation how) {
  os::DeleteFile(TemporaryFileName(target));  // what a killed run left
  auto staged = rtl::TStagedFile::Create(target, kNewFilePattern, how);
  Require(staged != nullptr);
  return staged;
}

TMapLock::TMapLock(const std::string& map) {
  bool timedOut = false;
  FLock = rtl::TFileLock::Take(LockFileName(map), {}, timedOut);
  Require(FLock != nullptr);
}

void ReplaceWithCopy(const std::string& source, const std::string& target,
                     const std::string& permissionsOf) {
  const auto temp = StageBeside(target, rtl::kPrivateFile);
  // The stream taken is a temporary that closes at the end of this statement, before PlaceFile
  // commits the file.
  CopyInto(source, *temp->TakeStream());
  PlaceFile(*temp, permissionsOf);
}

void ReplaceWithFile(const std::string& source, const std::string& target,
                     const std::string& permissionsOf) {
  const auto temp = StageBeside(target, rtl::kPrivateFile);
  temp->TakeStream().reset();  // closed, so that the system lets the rename replace it
  // When the rename fails, for instance across volumes, the bytes are copied into the staged file
  // and source stays where it was; RepairMapFile deletes its work archive in both cases.
  if (!os::RenameFile(source, temp->Path()))
    CopyInto(source, rtl::TFileStream(temp->Path(), rtl::fmOpenReadWrite));
  PlaceFile(*temp, permissionsOf);
}

void KeepAsBackup(const std::string& mapFile, const std::string& backup) {
  {
    // The block ends the life of temp before ReplaceWithCopy below stages a file under the same
    // temporary name.
    const auto temp = StageBeside(backup, rtl::kNamedOnly);
    // A file of other names too would tie the backup to them.
    if (os::LinkCount(mapFile) == 1 && os::SyncFile(mapFile) &&
        os::LinkFile(mapFile, temp->Path())) {
      rtl::TCommitOptions options;
      // Both names lead to one file, so permissions set for the backup would change the map's too.
      options.Permissions = rtl::TCommitOptions::TPermissions::AsIs;  // the map's own
      Require(temp->Commit(options));
      return;
    }
  }
  ReplaceWithCopy(mapFile, backup, mapFile);
}

void PlaceFile(rtl::TStagedFile& temp, const std::string& permissionsOf) {
  rtl::TCommitOptions options;
  options.Permissions = rtl::TCommitOptions::TPermissions::OfFile;
  options.PermissionsOf = permissionsOf;
  Require(temp.Commit(options));
}

}  // namespace tessaly
