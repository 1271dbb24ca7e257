// Temporary names, the guard of temporary files and the staging of new
// files beside their targets; the system's part is in */StagedFile.cpp.
#include "rtl/StagedFile.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>

#include "StagedFileOs.h"
#include "rtl/AnsiStrings.h"
#include "rtl/StagedFileTesting.h"

namespace rtl {

namespace {

std::atomic<void (*)(TCommitStep)> commitHook{nullptr};

const std::string& Delimiters() {
  static const std::string delimiters = std::string(1, os::PathDelim) + "/";
  return delimiters;
}

constexpr size_t kUniqueDigits = 32;

// A random part drawn once, then a count: unique, and cheap for the many
// files of an extraction.
std::string UniqueDigits() {
  static const std::string random = [] {
    std::string digits;
    for (char c : os::GuidToString(os::CreateGuid()))
      if (c != '{' && c != '}' && c != '-') digits += c;
    return digits.substr(0, 24);
  }();
  static std::atomic<uint32_t> count{0};
  char number[9];
  std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(count++));
  return random + number;
}

}  // namespace

void SetCommitHook(void (*hook)(TCommitStep step)) { commitHook = hook; }

void staged::Reached(int step) {
  if (auto hook = commitHook.load()) hook(static_cast<TCommitStep>(step));
}

std::string TemporaryName(const std::string& target, const TTempNamePattern& pattern) {
  return target + pattern.Mark + (pattern.Unique ? UniqueDigits() : std::string());
}

bool IsStagedName(const std::string& name, const std::string& target, const char* mark) {
  const std::string prefix = target + mark;
  if (name.size() != prefix.size() + kUniqueDigits || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

void RemoveStagedLeftovers(const std::string& target, const char* mark) {
  const std::string folder = FolderOf(target) + os::PathDelim;
  const std::string name = FileNameOf(target);
  os::TFileSearch search(folder + "*", os::faAnyFile & ~os::faDirectory);
  for (os::TSearchRec item; search.Next(item);)
    if (IsStagedName(item.Name, name, mark)) os::DeleteFile(folder + item.Name);
}

void RemoveStaleTemporaries(const std::string& folder,
                            const std::function<bool(const std::string& name)>& accept) {
  const int64_t aDay = 24 * 60 * 60;
  const bool delimited = !folder.empty() && Delimiters().find(folder.back()) != std::string::npos;
  const std::string base = delimited ? folder : folder + os::PathDelim;
  os::TFileSearch search(base + "*", os::faAnyFile);
  for (os::TSearchRec item; search.Next(item);) {
    const std::string path = base + item.Name;
    if (!accept(item.Name) || !os::OwnedAndOlderThan(path, aDay)) continue;
    if ((item.Attr & os::faDirectory) != 0)
      os::RemoveTree(path);
    else
      os::DeleteFile(path);
  }
}

std::string FolderOf(const std::string& path) {
  const size_t end = LastDelimiter(Delimiters(), path);
  if (end == 0) return os::GetCurrentDir();
  return end == 1 ? path.substr(0, 1) : path.substr(0, end - 1);
}

std::string FileNameOf(const std::string& path) {
  return path.substr(LastDelimiter(Delimiters(), path));
}

std::string TFolder::PathOf(const std::string& name) const {
  const bool delimited = !FPath.empty() && Delimiters().find(FPath.back()) != std::string::npos;
  return delimited ? FPath + name : FPath + os::PathDelim + name;
}

namespace {

// Listed before it is made, so that a signal at any instant finds it: the
// slot, -1 when not listed; InvalidHandle when creation failed (unlisted).
os::FileHandle ListAndCreate(const TFolder& folder, const std::string& name, TCreation how,
                             int& slot) {
  slot = staged::List(folder, name);
  if (!how.Create) return os::InvalidHandle;
  const os::FileHandle handle = staged::CreateIn(folder, name, how.Mode);
  if (handle == os::InvalidHandle && slot >= 0) staged::Unlist(slot);
  return handle;
}

}  // namespace

TTemporaryFile::TTemporaryFile(std::shared_ptr<const TFolder> folder, std::string name,
                               os::FileHandle handle, int slot)
    : FFolder(std::move(folder)),
      FName(std::move(name)),
      FPath(FFolder->PathOf(FName)),
      FHandle(handle),
      FSlot(slot) {}

std::unique_ptr<TTemporaryFile> TTemporaryFile::Create(std::shared_ptr<const TFolder> folder,
                                                       const std::string& name, TCreation how) {
  if (!folder) return nullptr;
  int slot = -1;
  const os::FileHandle handle = ListAndCreate(*folder, name, how, slot);
  if (how.Create && handle == os::InvalidHandle) return nullptr;
  return std::unique_ptr<TTemporaryFile>(new TTemporaryFile(std::move(folder), name, handle, slot));
}

std::unique_ptr<TTemporaryFile> TTemporaryFile::Adopt(const std::string& path) {
  return Create(TFolder::Open(FolderOf(path)), FileNameOf(path), kNamedOnly);
}

TTemporaryFile::~TTemporaryFile() {
  if (!FReleased) Remove();
}

std::unique_ptr<TFileStream> TTemporaryFile::TakeStream() {
  if (FHandle == os::InvalidHandle) return nullptr;
  const os::FileHandle handle = FHandle;
  FHandle = os::InvalidHandle;
  return std::make_unique<TFileStream>(handle, FPath);
}

void TTemporaryFile::CloseHandle() {
  if (FHandle != os::InvalidHandle) os::FileClose(FHandle);
  FHandle = os::InvalidHandle;
}

bool TTemporaryFile::Remove() {
  CloseHandle();
  // Removed before it leaves the list: a signal between finds nothing to do.
  const bool removed = staged::RemoveIn(*FFolder, FName);
  Release();
  return removed;
}

void TTemporaryFile::Release() {
  if (FReleased) return;
  FReleased = true;
  if (FSlot >= 0) staged::Unlist(FSlot);
}

std::unique_ptr<TStagedFile> TStagedFile::Create(const std::string& target,
                                                 const TTempNamePattern& pattern, TCreation how) {
  return Create(TFolder::Open(FolderOf(target)), FileNameOf(target), pattern, how);
}

std::unique_ptr<TStagedFile> TStagedFile::Create(std::shared_ptr<const TFolder> folder,
                                                 const std::string& target,
                                                 const TTempNamePattern& pattern, TCreation how) {
  if (!folder) return nullptr;
  const std::string name = TemporaryName(target, pattern);
  int slot = -1;
  const os::FileHandle handle = ListAndCreate(*folder, name, how, slot);
  if (how.Create && handle == os::InvalidHandle) return nullptr;
  staged::Reached(static_cast<int>(TCommitStep::Created));
  return std::unique_ptr<TStagedFile>(
      new TStagedFile(std::move(folder), name, handle, slot, target));
}

bool TStagedFile::Commit(const TCommitOptions& options) {
  CloseHandle();
  if (!staged::CommitIn(Folder(), Name(), FTarget, options)) return false;
  Release();
  return true;
}

}  // namespace rtl
