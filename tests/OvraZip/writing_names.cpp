// The UTF-8 flag of a new entry's name: set for UTF-8 that is not ASCII,
// never for bytes of another code page that UTF-8 readers would garble.
#include <gtest/gtest.h>

#include <string>

#include "OvraZip/OvraZip.h"
#include "format/ZipFormat.h"

using namespace ovrazip;

namespace {

TEST(NameFlags, Utf8NamesThatAreNotAscii) {
  const struct {
    const char* What;
    std::string Name;
    uint16_t Flags;
  } kCases[] = {
      {"ascii", "dir/a.txt", 0},
      {"empty", "", 0},
      {"two-byte", "\xc3\xbc c.txt", kFlagUtf8Name},
      {"three-byte", "\xe2\x82\xac.txt", kFlagUtf8Name},
      {"four-byte", "\xf0\x9f\x98\x80", kFlagUtf8Name},
      {"latin-1", "\xfc c.txt", 0},
      {"cut short", "a\xe2\x82", 0},
      {"overlong", "\xc0\xaf", 0},
      {"overlong three-byte", "\xe0\x80\xaf", 0},
      {"surrogate", "\xed\xa0\x80", 0},
      {"past U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"stray continuation", "a\x80", 0},
      {"bad continuation", "\xe2\x28\xa1", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(NameFlags(c.Name), c.Flags) << c.What;
}

}  // namespace
