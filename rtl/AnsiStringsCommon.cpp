// The parts of AnsiStrings that are the same on every platform: they lean
// only on IsLeadByte.
#include "rtl/AnsiStrings.h"

namespace rtl {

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

}  // namespace rtl
