#include "app/ComFun.h"

#include <cctype>
#include <cstdint>

#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"
#include "rtl/StagedFile.h"

namespace tessaly {

namespace os = rtl::os;

std::string MakeWorkFolderName() { return rtl::TemporaryName(os::GetTempPath(), {"AW_", true}); }

std::string ReplaceAll(const std::string& Pattern, const std::string& Replacement,
                       const std::string& Source) {
  std::string result = Source;
  // Each pass searches from the start: text meeting across a removed
  // occurrence can form a new one.
  for (size_t at = rtl::Pos(Pattern, result); at != 0; at = rtl::Pos(Pattern, result))
    result = result.substr(0, at - 1) + Replacement + result.substr(at - 1 + Pattern.size());
  return result;
}

void DeleteFolder(const std::string& Path) {
  if (!os::DirectoryExists(Path)) return;
  os::MoveToRecycleBin(Path);  // failures are not reported
}

void DeleteFolderForGood(const std::string& Path) {
  if (!os::DirectoryExists(Path)) return;
  os::RemoveTree(Path);  // failures are not reported
}

namespace {

const std::string WorkPrefix = "AW_";
const size_t WorkDigits = 32;

// "AW_" and 32 hexadecimal digits for a work folder; a work archive adds
// ".mmap", and the component's temporary copies of it a tail of their own.
bool IsWorkName(const std::string& name, bool archive) {
  const size_t stem = WorkPrefix.size() + WorkDigits;
  const std::string suffix = archive ? ".mmap" : "";
  if (archive ? name.size() < stem + suffix.size() : name.size() != stem) return false;
  if (name.compare(0, WorkPrefix.size(), WorkPrefix) != 0) return false;
  if (name.compare(stem, suffix.size(), suffix) != 0) return false;
  for (size_t i = WorkPrefix.size(); i < stem; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

void RemoveStaleWorkItems() {
  rtl::RemoveStaleTemporaries(os::GetTempPath(), [](const std::string& name) {
    return IsWorkName(name, false) || IsWorkName(name, true);
  });
}

}  // namespace tessaly
