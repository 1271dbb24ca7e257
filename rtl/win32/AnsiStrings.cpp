// Locale-aware strings on Windows. Our strings are UTF-8 here: case is
// handled on the wide characters by the user's locale; a string that is not
// valid UTF-8 follows ASCII rules, so any byte string can be handled.
#include "rtl/AnsiStrings.h"

#include <windows.h>

#include "win32/Wide.h"

namespace rtl {

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string AsciiLowerCase(const std::string& s) {
  std::string result = s;
  for (char& c : result) c = AsciiLower(c);
  return result;
}

bool ValidUtf8(const std::string& s) {
  return s.empty() || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(),
                                            static_cast<int>(s.size()), nullptr, 0) > 0;
}

size_t Utf8Length(wchar_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

}  // namespace

// Every character keeps its byte length, as the POSIX side does: where the
// lower-case form would be longer or shorter, the character stays as it is.
std::string AnsiLowerCase(const std::string& s) {
  if (!ValidUtf8(s)) return AsciiLowerCase(s);
  std::wstring wide = os::win32::Widen(s);
  for (wchar_t& c : wide) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogate halves stay
    wchar_t lower = c;
    ::CharLowerBuffW(&lower, 1);
    if (lower < 0xD800 || lower > 0xDFFF)
      if (Utf8Length(lower) == Utf8Length(c)) c = lower;
  }
  return os::win32::Narrow(wide);
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  if (ValidUtf8(a) && ValidUtf8(b)) {
    const std::wstring wa = os::win32::Widen(a);
    const std::wstring wb = os::win32::Widen(b);
    // CompareStringW gives 1, 2 or 3 for less, equal, greater.
    const int r =
        ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                         static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()));
    if (r != 0) return r - CSTR_EQUAL;
  }
  const std::string la = AsciiLowerCase(a);
  const std::string lb = AsciiLowerCase(b);
  return la < lb ? -1 : la == lb ? 0 : 1;
}

// No byte of a UTF-8 character can be taken for an ASCII delimiter.
bool IsLeadByte(unsigned char) { return false; }

}  // namespace rtl
