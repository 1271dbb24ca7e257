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

[[noreturn]] void CannotWrite(const std::string& path) {
  throw rtl::EWriteError("Cannot write the new archive beside " + path);
}

}  // namespace

bool TStagedArchive::Begin(const std::string& path) {
  if (FDepth++ > 0) return false;
  FPath = path;
  return true;
}

void RemoveStagedLeftovers(const std::string& path) {
  const std::string folder = rtl::FolderOf(path) + rtl::os::PathDelim;
  const std::string prefix = rtl::FileNameOf(path) + kStagedNameMark;
  rtl::os::TFileSearch search(folder + "*", rtl::os::faAnyFile & ~rtl::os::faDirectory);
  rtl::os::TSearchRec item;
  while (search.Next(item))
    if (item.Name.size() == prefix.size() + 32 && item.Name.compare(0, prefix.size(), prefix) == 0)
      rtl::os::DeleteFile(folder + item.Name);
}

void TStagedArchive::Create(std::unique_ptr<rtl::TStream>& archive) {
  RemoveStagedLeftovers(FPath);
  FStaged = rtl::TStagedFile::Create(FPath, kStagedPattern, rtl::kPrivateFile);
  if (!FStaged) CannotWrite(FPath);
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
  // A change made in place too: its buffered writes fail here, where the
  // caller is told, not in the stream's destructor, which cannot tell.
  archive->Flush();
  if (!FStaged) return;
  archive.reset();
  FOriginal.reset();
  const std::unique_ptr<rtl::TStagedFile> staged = std::move(FStaged);
  if (!staged->Commit()) {
    staged->Remove();
    archive =
        std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
    CannotWrite(FPath);
  }
  archive = std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
}

bool TStagedArchive::Abandon(std::unique_ptr<rtl::TStream>& archive) {
  if (--FDepth > 0) return false;
  if (FStaged) {
    archive = std::move(FOriginal);  // closes the temporary file first
    FStaged.reset();
  }
  return !FPath.empty();
}

}  // namespace ovrazip
