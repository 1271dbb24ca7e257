// Locale-aware handling of 8-bit strings: in the system code page on POSIX,
// UTF-8 on Windows (where the wide system calls take them).
#pragma once

#include <string>

namespace rtl {

// Lower case by the user's locale (bytes not valid in it: ASCII rules).
std::string AnsiLowerCase(const std::string& s);
// Case-insensitive comparison by the user's locale: <0, 0, >0.
int AnsiCompareText(const std::string& a, const std::string& b);
bool AnsiSameText(const std::string& a, const std::string& b);
// 1-based position of the last byte of s that is one of delimiters and not
// the trail byte of a double-byte character; 0 when there is none.
size_t LastDelimiter(const std::string& delimiters, const std::string& s);
// Whether byte c leads a double-byte character in the system code page.
bool IsLeadByte(unsigned char c);

// 1-based position of the first occurrence of pattern in s, 0 when absent.
size_t Pos(const std::string& pattern, const std::string& s);

// The name with its control characters (below 0x20, and 0x7f) escaped as
// \t, \n, \r or \xHH, so that it can neither break a line nor reach the
// terminal as a command; every other byte as it is.
std::string EscapeName(const std::string& name);

}  // namespace rtl
