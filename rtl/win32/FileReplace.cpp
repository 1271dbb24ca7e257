// Windows: what replacing a file by a new one written beside it needs.
#include "rtl/Os.h"
#include "rtl/OsLastError.h"

#include <windows.h>

#include "win32/Wide.h"

namespace rtl::os {

namespace {

bool Failed() {
  internal::SetLastErrorFromSystem();
  return false;
}

}  // namespace

bool CreatePrivateFile(const std::string& name) {
  // The folder's inherited permissions apply, as for the file it replaces.
  HANDLE h = ::CreateFileW(win32::SystemPath(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  return (h != INVALID_HANDLE_VALUE && ::CloseHandle(h) != 0) || Failed();
}

bool IsSymbolicLink(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsSpecialFile(const std::string&) { return false; }

std::string ResolvedPath(const std::string& path) { return path; }

bool SyncFile(const std::string& name) {
  HANDLE h = ::CreateFileW(win32::SystemPath(name).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  const bool synced = ::FlushFileBuffers(h) != 0 || Failed();
  return (::CloseHandle(h) != 0 || Failed()) && synced;
}

}  // namespace rtl::os
