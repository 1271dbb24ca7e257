// The extended-length form of long paths on Windows: drive paths get
// "\\?\", server paths "\\?\UNC\", relative paths are made absolute first.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Os.h"
#include "rtl/win32/Wide.h"

namespace {

using rtl::os::win32::ExtendedLengthPath;
using rtl::os::win32::SystemPath;
using rtl::os::win32::Widen;

// Longer than the limit by itself, so every path that contains it counts as long.
const std::wstring kLong(300, L'x');

TEST(ExtendedLengthPath, PrefixFollowsTheKindOfPath) {
  struct Case {
    const char* What;
    std::wstring Path;
    std::wstring Wanted;
  };
  // The last two cases fix the limit: "C:\" and 244 letters make 247 characters and stay, one
  // letter more makes 248 and gets the prefix. For a server path the prefix takes the place of the
  // two leading backslashes.
  const Case cases[] = {
      {"short drive path", L"C:\\maps\\a.mmap", L"C:\\maps\\a.mmap"},
      {"long drive path", L"C:\\maps\\" + kLong, L"\\\\?\\C:\\maps\\" + kLong},
      {"long server path", L"\\\\server\\share\\" + kLong, L"\\\\?\\UNC\\server\\share\\" + kLong},
      {"already extended", L"\\\\?\\C:\\" + kLong, L"\\\\?\\C:\\" + kLong},
      {"device path", L"\\\\.\\" + kLong, L"\\\\.\\" + kLong},
      {"just under the limit", L"C:\\" + std::wstring(244, L'x'),
       L"C:\\" + std::wstring(244, L'x')},
      {"at the limit", L"C:\\" + std::wstring(245, L'x'), L"\\\\?\\C:\\" + std::wstring(245, L'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(ExtendedLengthPath(c.Path), c.Wanted) << c.What;
}

TEST(SystemPath, LongPathsAreMadeAbsoluteAndFull) {
  const std::wstring here = Widen(rtl::os::GetCurrentDir());
  ASSERT_GE(here.size(), 3u);
  // A current folder on a server would need the UNC form, and the wanted texts below would not
  // fit.
  ASSERT_EQ(here[1], L':');  // Wine's folders are on drive letters
  const std::string longName(300, 'x');
  struct Case {
    const char* What;
    std::string Path;
    std::wstring Wanted;
  };
  // Windows does not resolve dots or forward slashes after the prefix, so they must be gone before
  // it is added: "sub/../other/./" becomes "other\".
  const Case cases[] = {
      {"short relative path stays", "a.mmap", L"a.mmap"},
      {"long relative path", "sub\\" + longName,
       L"\\\\?\\" + here + L"\\sub\\" + std::wstring(300, L'x')},
      {"dots and forward slashes resolved", "sub/../other/./" + longName,
       L"\\\\?\\" + here + L"\\other\\" + std::wstring(300, L'x')},
      {"long drive path", "C:\\maps/" + longName, L"\\\\?\\C:\\maps\\" + std::wstring(300, L'x')},
      {"UTF-8 name", "C:\\\xE5\x9B\xBE.mmap", L"C:\\\x56FE.mmap"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemPath(c.Path), c.Wanted) << c.What;
}

}  // namespace
