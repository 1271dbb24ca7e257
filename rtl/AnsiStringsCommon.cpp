// The parts of AnsiStrings that are the same on every platform: they lean
// only on IsLeadByte.
#include "rtl/AnsiStrings.h"

#include <algorithm>
#include <cstdio>

namespace rtl {

namespace {

bool IsAscii(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

bool AnsiSameText(const std::string& a, const std::string& b) {
  // Plain ASCII needs no locale; name lookups in large archives live on this.
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
  }
  return AnsiCompareText(a, b) == 0;
}

size_t LastDelimiter(const std::string& delimiters, const std::string& s) {
  size_t last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (delimiters.find(s[i]) != std::string::npos) last = i + 1;
    // The byte after a lead byte is its trail: never a delimiter.
    if (IsLeadByte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return last;
}

size_t Pos(const std::string& pattern, const std::string& s) {
  if (pattern.empty()) return 0;
  size_t at = s.find(pattern);
  return at == std::string::npos ? 0 : at + 1;
}

std::string EscapeName(const std::string& name) {
  const auto plain = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7f;
  };
  // Most names have nothing to escape: the tool shows one per entry.
  if (std::all_of(name.begin(), name.end(), plain)) return name;
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (plain(c)) {
      shown += c;
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace rtl
