// Changes of an archive file written beside it and renamed over it.
#include "OvraZip/internal/StagedArchive.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/internal/RebuildImage.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

namespace {

// LastDelimiter gives the position just behind the last delimiter, or 0 when there is none, so the
// folder keeps its trailing delimiter: "zips/a.zip" gives "zips/". A bare name gets the current
// directory, so the result can always be put straight in front of a file name.
std::string FolderOf(const std::string& path) {
  const size_t end = rtl::LastDelimiter(std::string(1, rtl::os::PathDelim) + "/", path);
  return end == 0 ? rtl::os::GetCurrentDir() + rtl::os::PathDelim : path.substr(0, end);
}

std::string FileNameOf(const std::string& path) {
  return path.substr(rtl::LastDelimiter(std::string(1, rtl::os::PathDelim) + "/", path));
}

[[noreturn]] void CannotWrite(const std::string& path) {
  throw rtl::EWriteError("Cannot write the new archive beside " + path);
}

}  // namespace

// The mark is followed by 24 random characters and an 8-digit hexadecimal count, 32 in all.
// RemoveStagedLeftovers recognises files by exactly that length, so the two must change together.
std::string TemporaryNameFor(const std::string& path) {
  // A random part drawn once, then a count: unique, and cheap for the many
  // files of an extraction.
  static const std::string random = [] {
    std::string digits;
    for (char c : rtl::os::GuidToString(rtl::os::CreateGuid()))
      if (c != '{' && c != '}' && c != '-') digits += c;
    // A GUID has 32 digits once braces and dashes are gone; 24 of them leave room for the count.
    return digits.substr(0, 24);
  }();
  static std::atomic<uint32_t> count{0};
  char number[9];
  std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(count++));
  return path + kStagedNameMark + random + number;
}

// Calls nest: only the outermost one sets the path and returns true. Each Begin needs one Commit
// or Abandon. An empty path means there is no file to stage, and changes then go straight into the
// stream.
bool TStagedArchive::Begin(const std::string& path) {
  if (FDepth++ > 0) return false;
  FPath = path;
  return true;
}

void RemoveStagedLeftovers(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string prefix = FileNameOf(path) + kStagedNameMark;
  rtl::os::TFileSearch search(folder + "*", rtl::os::faAnyFile & ~rtl::os::faDirectory);
  rtl::os::TSearchRec item;
  while (search.Next(item))
    if (item.Name.size() == prefix.size() + 32 && item.Name.compare(0, prefix.size(), prefix) == 0)
      rtl::os::DeleteFile(folder + item.Name);
}

// FTempName is set once the file exists and FOriginal takes the old stream before the new one is
// opened, so Abandon can restore the archive even if that opening throws.
void TStagedArchive::Create(std::unique_ptr<rtl::TStream>& archive) {
  RemoveStagedLeftovers(FPath);
  const std::string name = TemporaryNameFor(FPath);
  if (!rtl::os::CreatePrivateFile(name)) CannotWrite(FPath);
  FTempName = name;
  FOriginal = std::move(archive);
  archive = std::make_unique<rtl::TFileStream>(name, rtl::fmOpenReadWrite | rtl::fmShareDenyWrite);
}

// The first call copies the whole archive to the temporary file; later calls find FTempName set
// and return the stream already staged.
rtl::TStream& TStagedArchive::Writable(std::unique_ptr<rtl::TStream>& archive) {
  if (FPath.empty() || !FTempName.empty()) return *archive;
  Create(archive);
  FOriginal->SetPosition(0);
  const int64_t size = FOriginal->Size();
  if (size > 0) archive->CopyFrom(*FOriginal, size);
  return *archive;
}

// Copies all but the cut range. With 1000 bytes, cutAt 200 and cutLength 50, bytes 0 to 199 are
// copied, then the 750 from 250 on. False means nothing was done and the caller must make the cut
// itself.
bool TStagedArchive::WritableWithout(std::unique_ptr<rtl::TStream>& archive, int64_t cutAt,
                                     int64_t cutLength) {
  if (FPath.empty() || !FTempName.empty()) return false;
  Create(archive);
  FOriginal->SetPosition(0);
  if (cutAt > 0) archive->CopyFrom(*FOriginal, cutAt);
  const int64_t rest = FOriginal->Size() - (cutAt + cutLength);
  FOriginal->SetPosition(cutAt + cutLength);
  if (rest > 0) archive->CopyFrom(*FOriginal, rest);
  return true;
}

// Starts an empty staged file and returns the old archive to read from. FOriginal still owns that
// stream, so the pointer is good only until Commit or Abandon.
rtl::TStream* TStagedArchive::Fresh(std::unique_ptr<rtl::TStream>& archive) {
  if (FPath.empty() || !FTempName.empty()) return nullptr;
  Create(archive);
  return FOriginal.get();
}

void TStagedArchive::Replace(std::unique_ptr<rtl::TStream>& archive, rtl::TStream& image,
                             int64_t size) {
  if (FPath.empty() || !FTempName.empty()) {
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
  if (FTempName.empty()) return;
  // Both streams are closed before the rename, as an open file can block it on some platforms.
  archive.reset();
  FOriginal.reset();
  const std::string name = FTempName;
  FTempName.clear();
  // The order matters: the data reaches the disk before the name points to it, and the permissions
  // are copied while the old file still exists. On failure the old file is reopened, so the caller
  // still has an archive when the error arrives.
  if (!rtl::os::SyncFile(name) || !rtl::os::CopyPermissions(FPath, name) ||
      !rtl::os::RenameFile(name, FPath)) {
    rtl::os::DeleteFile(name);
    archive =
        std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
    CannotWrite(FPath);
  }
  archive = std::make_unique<rtl::TFileStream>(FPath, rtl::fmOpenReadWrite | rtl::fmShareDenyNone);
}

// An inner level leaves the undoing to the outermost one and returns false. Changes made without a
// staged file are not undone here.
bool TStagedArchive::Abandon(std::unique_ptr<rtl::TStream>& archive) {
  if (--FDepth > 0) return false;
  if (!FTempName.empty()) {
    archive = std::move(FOriginal);  // closes the temporary file first
    rtl::os::DeleteFile(FTempName);
    FTempName.clear();
  }
  return !FPath.empty();
}

}  // namespace ovrazip
