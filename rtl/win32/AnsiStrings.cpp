// Locale-aware 8-bit strings through the system's code-page functions.
#include "rtl/AnsiStrings.h"

#include <windows.h>

namespace rtl {

std::string AnsiLowerCase(const std::string& s) {
  std::string result = s;
  if (!result.empty()) ::CharLowerBuffA(result.data(), static_cast<DWORD>(result.size()));
  return result;
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  // CompareStringA gives 1, 2 or 3 for less, equal, greater.
  return ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                          static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
         CSTR_EQUAL;
}

bool IsLeadByte(unsigned char c) { return ::IsDBCSLeadByte(c) != FALSE; }

}  // namespace rtl
