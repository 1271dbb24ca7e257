/*
 * Holds lines without their ends: SetText strips them and Text puts CR LF after each, so text with
 * other line ends comes back changed.
 */
#include "rtl/StringList.h"

#include "rtl/Exceptions.h"

namespace rtl {

namespace {
void CheckIndex(int index, int count) {
  if (index < 0 || index >= count) throw EListError(Format("List index out of bounds (%d)", index));
}
}  // namespace

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index, Count());
  return FLines[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& value) {
  CheckIndex(index, Count());
  FLines[static_cast<size_t>(index)] = value;
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : FLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const std::string& text) {
  FLines.clear();
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    FLines.push_back(text.substr(start, i - start));
    // CR LF is one end, not two: "a\r\n\nb" gives a, an empty line and b.
    i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
    start = i;
  }
  // Only an unterminated last line is left; after "a\n" start equals the size.
  if (start < text.size()) FLines.push_back(text.substr(start));
}

}  // namespace rtl
