// Win32 implementation of the OS services.
#include "rtl/Os.h"

#include <windows.h>

namespace rtl::os {

namespace {

thread_local int32_t gLastError = 0;

int32_t MapError(DWORD e) {
  switch (e) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return 101;
    default:
      return static_cast<int32_t>(e);
  }
}

void SetErrorFromSystem() { gLastError = MapError(::GetLastError()); }

HANDLE ToHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

DWORD ShareMode(Share share) {
  switch (share) {
    case Share::Exclusive:
      return 0;
    case Share::DenyWrite:
      return FILE_SHARE_READ;
    case Share::DenyRead:
      return FILE_SHARE_WRITE;
    case Share::DenyNone:
      return FILE_SHARE_READ | FILE_SHARE_WRITE;
  }
  return 0;
}

FileHandle FromHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) {
    SetErrorFromSystem();
    return InvalidHandle;
  }
  return reinterpret_cast<FileHandle>(h);
}

}  // namespace

int32_t LastError() { return gLastError; }

std::string ErrorText(int32_t code) {
  char* text = nullptr;
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text != nullptr) result.assign(text, n);
  if (text != nullptr) ::LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\r' || result.back() == '\n' || result.back() == ' '))
    result.pop_back();
  if (result.empty()) result = "Error " + std::to_string(code);
  return result;
}

// --- Low-level files ---

FileHandle FileCreate(const std::string& name, Share share) {
  return FromHandle(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, ShareMode(share),
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle FileOpen(const std::string& name, Access access, Share share) {
  DWORD desired = access == Access::Read    ? GENERIC_READ
                  : access == Access::Write ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
  return FromHandle(::CreateFileA(name.c_str(), desired, ShareMode(share), nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

int32_t FileRead(FileHandle h, void* buffer, int32_t count) {
  if (count < 0) count = 0;
  DWORD done = 0;
  if (!::ReadFile(ToHandle(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    SetErrorFromSystem();
    return -1;
  }
  return static_cast<int32_t>(done);
}

int32_t FileWrite(FileHandle h, const void* buffer, int32_t count) {
  if (count < 0) count = 0;
  DWORD done = 0;
  if (!::WriteFile(ToHandle(h), buffer, static_cast<DWORD>(count), &done, nullptr)) {
    SetErrorFromSystem();
    return -1;
  }
  if (done != static_cast<DWORD>(count)) {
    gLastError = 101;
    return -1;
  }
  return static_cast<int32_t>(done);
}

int64_t FileSeek(FileHandle h, int64_t offset, int origin) {
  DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER result;
  if (!::SetFilePointerEx(ToHandle(h), distance, &result, method)) {
    SetErrorFromSystem();
    return -1;
  }
  return result.QuadPart;
}

bool FileTruncate(FileHandle h, int64_t size) {
  LARGE_INTEGER current;
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  if (!::SetFilePointerEx(ToHandle(h), zero, &current, FILE_CURRENT)) {
    SetErrorFromSystem();
    return false;
  }
  LARGE_INTEGER target;
  target.QuadPart = size;
  bool ok =
      ::SetFilePointerEx(ToHandle(h), target, nullptr, FILE_BEGIN) && ::SetEndOfFile(ToHandle(h));
  if (!ok) SetErrorFromSystem();
  // The position stays where it was, as ftruncate leaves it.
  ::SetFilePointerEx(ToHandle(h), current, nullptr, FILE_BEGIN);
  return ok;
}

int64_t FileSize(FileHandle h) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(ToHandle(h), &size)) {
    SetErrorFromSystem();
    return -1;
  }
  return size.QuadPart;
}

bool FileClose(FileHandle h) {
  if (!::CloseHandle(ToHandle(h))) {
    SetErrorFromSystem();
    return false;
  }
  return true;
}

}  // namespace rtl::os
