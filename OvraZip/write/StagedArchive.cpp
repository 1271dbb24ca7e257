// Changes of an archive file written beside it and renamed over it.
#include "write/StagedArchive.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "OvraZip/ZipComponent.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "write/RebuildImage.h"

namespace ovrazip {

namespace {

// reason: the system's, taken where the step failed.
[[noreturn]] void CannotWrite(const std::string& path, const std::string& reason) {
  throw rtl::EWriteError("Cannot write the new archive beside " + path + ". " + reason);
}

std::string SystemReason() { return rtl::os::ErrorText(rtl::os::LastError()); }

// Another writer may have put a new archive at path between our open and
// our lock; changing the old one would drop what it wrote.
void RequireStillAtPath(const std::string& path, const rtl::TStream* opened) {
  const auto* file = dynamic_cast<const rtl::TFileStream*>(opened);
  rtl::os::TFileIdentity held, named;
  if (file && rtl::os::GetHandleIdentity(file->Handle(), held) &&
      rtl::os::GetFileIdentity(path, named) && held == named)
    return;
  throw rtl::EWriteError("Another program changed the archive " + path +
                         " since it was opened: open it again");
}

}  // namespace

bool TStagedArchive::Begin(const std::string& path, const rtl::TStream* opened) {
  if (FDepth > 0) {
    ++FDepth;
    return false;
  }
  if (!path.empty()) {
    auto lock = LockArchive(path);
    RequireStillAtPath(path, opened);
    FLock = std::move(lock);
  }
  FDepth = 1;
  FPath = path;
  return true;
}

void RemoveStagedLeftovers(const std::string& path) {
  rtl::RemoveStagedLeftovers(path, kStagedNameMark);
}

void TStagedArchive::Create(std::unique_ptr<rtl::TStream>& archive) {
  RemoveStagedLeftovers(FPath);
  FStaged = rtl::TStagedFile::Create(FPath, kStagedPattern, rtl::kPrivateFile);
  if (!FStaged) CannotWrite(FPath, SystemReason());
  FOriginal = std::move(archive);
  archive = FStaged->TakeStream();
}

rtl::TStream& TStagedArchive::Writable(std::unique_ptr<rtl::TStream>& archive) {
  if (FPath.empty() || FStaged) return *archive;
  Create(archive);
  FOriginal->SetPosition(0);
  const int64_t size = FOriginal->Size();
  if (size > 0) archive->CopyFrom(*FOriginal, size);
  return *archive;
}

bool TStagedArchive::WritableWithout(std::unique_ptr<rtl::TStream>& archive, int64_t cutAt,
                                     int64_t cutLength) {
  if (FPath.empty() || FStaged) return false;
  Create(archive);
  FOriginal->SetPosition(0);
  if (cutAt > 0) archive->CopyFrom(*FOriginal, cutAt);
  const int64_t rest = FOriginal->Size() - (cutAt + cutLength);
  FOriginal->SetPosition(cutAt + cutLength);
  if (rest > 0) archive->CopyFrom(*FOriginal, rest);
  return true;
}

rtl::TStream* TStagedArchive::Fresh(std::unique_ptr<rtl::TStream>& archive) {
  if (FPath.empty() || FStaged) return nullptr;
  Create(archive);
  return FOriginal.get();
}

void TStagedArchive::Replace(std::unique_ptr<rtl::TStream>& archive, rtl::TStream& image,
                             int64_t size) {
  if (FPath.empty() || FStaged) {
    ReplaceContents(*archive, image, size);
    return;
  }
  Create(archive);
  ReplaceContents(*archive, image, size);
}

void TStagedArchive::Commit(std::unique_ptr<rtl::TStream>& archive) {
  if (--FDepth > 0) return;
  const auto lock = std::move(FLock);  // held to the end of the commit
  // A change made in place too: its buffered writes fail here, where the
  // caller is told, not in the stream's destructor, which cannot tell.
  archive->Flush();
  if (!FStaged) return;
  archive.reset();
  FOriginal.reset();
  const std::unique_ptr<rtl::TStagedFile> staged = std::move(FStaged);
  if (!staged->Commit()) {
    const std::string reason = SystemReason();
    staged->Remove();
    archive =
        std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
    CannotWrite(FPath, reason);
  }
  archive = std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
}

bool TStagedArchive::Abandon(std::unique_ptr<rtl::TStream>& archive) {
  if (--FDepth > 0) return false;
  const auto lock = std::move(FLock);
  if (FStaged) {
    archive = std::move(FOriginal);  // closes the temporary file first
    FStaged.reset();
  }
  return !FPath.empty();
}

}  // namespace ovrazip
