// A list of 8-bit strings whose text is every line followed by CR LF.
#pragma once

#include <string>
#include <vector>

namespace rtl {

class TStringList {
 public:
  int Count() const { return static_cast<int>(FLines.size()); }
  // Raises EListError for an index outside 0 .. Count - 1.
  const std::string& Strings(int index) const;
  void SetStrings(int index, const std::string& value);
  void Add(const std::string& line) { FLines.push_back(line); }
  void Clear() { FLines.clear(); }
  void Assign(const TStringList& other) { FLines = other.FLines; }
  const std::vector<std::string>& Lines() const { return FLines; }

  // Every line followed by CR LF.
  std::string Text() const;
  // Splits at CR LF, CR or LF; a final line end does not start an empty line.
  void SetText(const std::string& text);

 private:
  std::vector<std::string> FLines;
};

}  // namespace rtl
