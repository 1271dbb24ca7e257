// Win32 side of the services for private work, file identities and lock
// files.
#include "rtl/Os.h"
#include "rtl/OsLastError.h"
#include "win32/Wide.h"
// After our header: its names would meet the character-set macros.
#include <windows.h>
// windows.h first: the shell header leans on it.
#include <shellapi.h>

namespace rtl::os {

namespace {

bool Failed() {
  internal::SetLastErrorFromSystem();
  return false;
}

HANDLE ToHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IdentityOf(HANDLE h, TFileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  identity.Volume = info.dwVolumeSerialNumber;
  identity.Index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

uint64_t Ticks(const FILETIME& t) {
  return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

}  // namespace

bool CreatePrivateDir(const std::string& name) {
  return ::CreateDirectoryW(win32::SystemPath(name).c_str(), nullptr) || Failed();
}

bool RemoveTree(const std::string& path) {
  // The shell takes no extended-length paths.
  std::wstring from = win32::Widen(path);
  from.append(2, L'\0');  // a list of one path, ended by an empty entry
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  const int result = ::SHFileOperationW(&op);
  if (result != 0 || op.fAnyOperationsAborted) {
    internal::SetLastErrorCode(result != 0 ? result : ERROR_CANCELLED);
    return false;
  }
  return true;
}

bool OwnedAndOlderThan(const std::string& path, int64_t seconds) {
  // The temporary folder searched is the user's own.
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(win32::SystemPath(path).c_str(), GetFileExInfoStandard, &data))
    return Failed();
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  const uint64_t written = Ticks(data.ftLastWriteTime);
  return Ticks(now) > written && (Ticks(now) - written) / 10000000 > static_cast<uint64_t>(seconds);
}

bool GetHandleIdentity(FileHandle handle, TFileIdentity& identity) {
  return IdentityOf(ToHandle(handle), identity) || Failed();
}

bool GetFileIdentity(const std::string& path, TFileIdentity& identity) {
  HANDLE h = ::CreateFileW(win32::SystemPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  const bool ok = IdentityOf(h, identity) || Failed();
  ::CloseHandle(h);
  return ok;
}

int32_t LinkCount(const std::string& path) {
  HANDLE h = ::CreateFileW(win32::SystemPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) || Failed();
  ::CloseHandle(h);
  return ok ? static_cast<int32_t>(info.nNumberOfLinks) : 0;
}

bool LinkFile(const std::string& existing, const std::string& name) {
  return ::CreateHardLinkW(win32::SystemPath(name).c_str(), win32::SystemPath(existing).c_str(),
                           nullptr) ||
         Failed();
}

namespace {

// The system removes the file when its last handle closes, a killed run's
// too; until then a new open of it is refused (pending deletion), briefly.
HANDLE OpenLockFile(const std::string& name) {
  for (int attempt = 0;; ++attempt) {
    HANDLE h = ::CreateFileW(win32::SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE,
                             ShareAll, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_ACCESS_DENIED || attempt == 40)
      return h;
    ::Sleep(25);
  }
}

bool StillAtName(HANDLE h, const std::string& name) {
  TFileIdentity held, named;
  return IdentityOf(h, held) && GetFileIdentity(name, named) && held == named;
}

}  // namespace

FileHandle LockFile(const std::string& name, bool* busy) {
  if (busy) *busy = false;
  const DWORD how = LOCKFILE_EXCLUSIVE_LOCK | (busy ? LOCKFILE_FAIL_IMMEDIATELY : 0);
  for (;;) {
    HANDLE h = OpenLockFile(name);
    if (h == INVALID_HANDLE_VALUE) {
      Failed();
      return InvalidHandle;
    }
    OVERLAPPED at{};
    if (!::LockFileEx(h, how, 0, 1, 0, &at)) {
      if (busy) *busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
      Failed();
      ::CloseHandle(h);
      return InvalidHandle;
    }
    if (StillAtName(h, name)) return reinterpret_cast<FileHandle>(h);
    ::CloseHandle(h);
  }
}

void UnlockFile(FileHandle lock, const std::string&) {
  // Opened to be deleted on close.
  ::CloseHandle(ToHandle(lock));
}

}  // namespace rtl::os
