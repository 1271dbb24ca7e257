#include "app/ComFun.h"

#include "rtl/AnsiStrings.h"
#include "rtl/Os.h"

namespace tessaly {

namespace os = rtl::os;

std::string MakeWorkFolderName() {
  std::string digits = os::GuidToString(os::CreateGuid());
  digits = ReplaceAll("-", "", digits);
  digits = ReplaceAll("{", "", digits);
  digits = ReplaceAll("}", "", digits);
  return os::GetTempPath() + "AW_" + digits;
}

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

}  // namespace tessaly
