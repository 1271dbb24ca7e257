// UTF-8 and UTF-16 conversion, and the extended-length form of long paths.
#include "win32/Wide.h"

#include <windows.h>

#include <cwchar>

namespace rtl::os::win32 {

namespace {

// CreateDirectory's limit (MAX_PATH less room for an 8.3 name) is the
// lowest of the classic ones.
constexpr size_t kClassicLimit = MAX_PATH - 12;

std::wstring ToWide(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const int n =
      ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

}  // namespace

std::wstring Widen(const std::string& utf8) { return ToWide(CP_UTF8, utf8); }

std::string Narrow(const wchar_t* wide, size_t length) {
  if (length == 0) return std::string();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), utf8.data(), n, nullptr,
                        nullptr);
  return utf8;
}

std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

std::wstring ExtendedLengthPath(const std::wstring& fullPath) {
  if (fullPath.size() < kClassicLimit || StartsWith(fullPath, L"\\\\?\\") ||
      StartsWith(fullPath, L"\\\\.\\"))
    return fullPath;
  if (StartsWith(fullPath, L"\\\\")) return L"\\\\?\\UNC\\" + fullPath.substr(2);
  if (fullPath.size() >= 3 && fullPath[1] == L':' && fullPath[2] == L'\\')
    return L"\\\\?\\" + fullPath;
  return fullPath;  // not a form the prefix applies to
}

std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (StartsWith(wide, L"\\\\?\\")) return wide;
  // Short relative paths stay as they are unless the folder makes them long.
  const DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (written == 0 || written >= n) return wide;
  full.resize(written);
  if (full.size() < kClassicLimit) return wide;
  return ExtendedLengthPath(full);
}

std::string FromAnsiCodePage(const std::string& bytes) { return Narrow(ToWide(CP_ACP, bytes)); }

bool ToAnsiCodePage(const std::string& utf8, std::string& bytes) {
  const int wn = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                       static_cast<int>(utf8.size()), nullptr, 0);
  if (wn <= 0) return false;
  std::wstring wide(static_cast<size_t>(wn), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wn);
  BOOL lost = FALSE;
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wn, nullptr, 0,
                                      nullptr, &lost);
  if (n <= 0 || lost) return false;
  bytes.assign(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wn, bytes.data(), n, nullptr,
                        &lost);
  // Only a faithful round trip: what is read back must be the same name.
  return !lost && FromAnsiCodePage(bytes) == utf8;
}

}  // namespace rtl::os::win32
