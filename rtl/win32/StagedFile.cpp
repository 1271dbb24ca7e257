// Windows: staged files by their paths in a folder whose handle is held,
// the rename over a target retried while another process holds it, and the
// list of staged files that a console handler empties (in a thread of its
// own, so a lock will do).
#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "StagedFileOs.h"
#include "rtl/OsLastError.h"
#include "rtl/StagedFileTesting.h"
#include "win32/Wide.h"

namespace rtl {

namespace {

bool Failed() {
  os::internal::SetLastErrorFromSystem();
  return false;
}

HANDLE OpenFolder(const std::string& path, DWORD share, DWORD flags) {
  return ::CreateFileW(os::win32::SystemPath(path).c_str(), FILE_LIST_DIRECTORY, share, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

bool IsReparsePoint(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return ::MoveFileExW(os::win32::SystemPath(from).c_str(), os::win32::SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         Failed();
}

// A file that another process holds open, if only for an instant (to read
// its identity, to index or scan it), cannot be replaced: the rename is
// tried again for a short while.
bool MoveRetrying(const std::string& from, const std::string& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveReplacing(from, to)) return true;
    const DWORD code = ::GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 40)
      return false;
    staged::Reached(static_cast<int>(TCommitStep::RenameRefused));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

}  // namespace

struct TFolderMaker {
  static std::shared_ptr<const TFolder> Make(std::string path, HANDLE h,
                                             std::shared_ptr<const TFolder> parent) {
    if (h == INVALID_HANDLE_VALUE) {
      Failed();
      return nullptr;
    }
    return std::shared_ptr<const TFolder>(
        new TFolder(std::move(path), reinterpret_cast<os::FileHandle>(h), std::move(parent)));
  }
};

std::shared_ptr<const TFolder> TFolder::Open(const std::string& path) {
  return TFolderMaker::Make(
      path, OpenFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0), nullptr);
}

std::shared_ptr<const TFolder> TFolder::OpenChild(const std::string& name) const {
  const std::string path = PathOf(name);
  // Without delete sharing: while it is held, nobody renames or removes it.
  HANDLE h = OpenFolder(path, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_FLAG_OPEN_REPARSE_POINT);
  if (h != INVALID_HANDLE_VALUE && IsReparsePoint(h)) {
    ::CloseHandle(h);
    ::SetLastError(ERROR_CANT_ACCESS_FILE);
    h = INVALID_HANDLE_VALUE;
  }
  return TFolderMaker::Make(path, h, shared_from_this());
}

std::shared_ptr<const TFolder> TFolder::MakeChild(const std::string& name, bool& made) const {
  made = ::CreateDirectoryW(os::win32::SystemPath(PathOf(name)).c_str(), nullptr) != 0;
  return OpenChild(name);
}

TFolder::TKind TFolder::KindOf(const std::string& name) const {
  const DWORD attributes = ::GetFileAttributesW(os::win32::SystemPath(PathOf(name)).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return TKind::None;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? TKind::Folder : TKind::File;
}

// By path: every folder on the way is held and cannot be swapped.
bool TFolder::SetModified(const std::string& name, const os::TFileTime& time) const {
  return os::SetFileModified(name.empty() ? FPath : PathOf(name), time);
}

bool TFolder::SetMode(const std::string&, uint32_t) const { return true; }

bool TFolder::SetAttributes(const std::string& name, uint32_t attributes) const {
  return os::FileSetAttr(PathOf(name), attributes);
}

bool TFolder::RemoveChild(const std::string& name) const {
  return ::RemoveDirectoryW(os::win32::SystemPath(PathOf(name)).c_str()) || Failed();
}

bool TFolder::RemoveFile(const std::string& name) const {
  return ::DeleteFileW(os::win32::SystemPath(PathOf(name)).c_str()) || Failed();
}

std::vector<std::string> TFolder::Names() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW item;
  HANDLE find = ::FindFirstFileW(os::win32::SystemPath(PathOf("*")).c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = os::win32::Narrow(item.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(find, &item));
  ::FindClose(find);
  return names;
}

os::FileHandle TFolder::OpenSpecial(const std::string&) const {
  ::SetLastError(ERROR_NOT_SUPPORTED);
  Failed();
  return os::InvalidHandle;
}

TFolder::~TFolder() { ::CloseHandle(reinterpret_cast<HANDLE>(FHandle)); }

namespace {

std::mutex listLock;
std::vector<std::wstring> listed;  // empty: a free slot

}  // namespace

int staged::List(const TFolder& folder, const std::string& name) {
  std::wstring path = os::win32::SystemPath(folder.PathOf(name));
  const std::lock_guard<std::mutex> hold(listLock);
  for (size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i].empty()) continue;
    listed[i] = std::move(path);
    return static_cast<int>(i);
  }
  listed.push_back(std::move(path));
  return static_cast<int>(listed.size() - 1);
}

void staged::Unlist(int slot) {
  const std::lock_guard<std::mutex> hold(listLock);
  listed[static_cast<size_t>(slot)].clear();
}

void RemoveStagedFiles() noexcept {
  const std::lock_guard<std::mutex> hold(listLock);
  for (const std::wstring& path : listed)
    if (!path.empty()) ::DeleteFileW(path.c_str());
}

os::FileHandle staged::CreateIn(const TFolder& folder, const std::string& name, uint32_t) {
  // The folder's inherited permissions apply, as for the file it replaces.
  // Delete sharing lets RemoveStagedFiles take it while it is open.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_DELETE;
  HANDLE h = ::CreateFileW(os::win32::SystemPath(folder.PathOf(name)).c_str(),
                           GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Failed();
    return os::InvalidHandle;
  }
  return reinterpret_cast<os::FileHandle>(h);
}

bool staged::RemoveIn(const TFolder& folder, const std::string& name) {
  return ::DeleteFileW(os::win32::SystemPath(folder.PathOf(name)).c_str()) || Failed();
}

namespace {

bool SyncByName(const std::string& path) {
  HANDLE h = ::CreateFileW(os::win32::SystemPath(path).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  const bool synced = ::FlushFileBuffers(h) || Failed();
  return (::CloseHandle(h) || Failed()) && synced;
}

}  // namespace

bool staged::CommitIn(const TFolder& folder, const std::string& name, const std::string& target,
                      const TCommitOptions& options) {
  const std::string path = folder.PathOf(name);
  if (options.Sync && !SyncByName(path)) return false;
  Reached(static_cast<int>(TCommitStep::Synced));
  // Files carry no permission bits here; the folder's inherited ones apply.
  Reached(static_cast<int>(TCommitStep::PermissionsSet));
  if (!MoveRetrying(path, folder.PathOf(target))) return false;
  Reached(static_cast<int>(TCommitStep::Renamed));
  return true;
}

bool os::RenameFile(const std::string& from, const std::string& to) {
  return MoveReplacing(from, to);
}

}  // namespace rtl
