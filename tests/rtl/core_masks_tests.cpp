#include <gtest/gtest.h>

#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Masks.h"

namespace {

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

struct MaskCase {
  std::string mask;
  std::string name;
  bool matches;     // when valid
  int errorAt = 0;  // 1-based position reported for an invalid mask, else 0
};

const MaskCase kMaskCases[] = {
    // "*.*": a dot anywhere, nothing else
    {"*.*", "Document.xml", true},
    {"*.*", "a.b.c", true},
    {"*.*", ".", true},
    {"*.*", "trailing.", true},
    {"*.*", "Makefile", false},
    {"*.*", "", false},
    // "*": everything, the empty name included
    {"*", "", true},
    {"*", "dir\\sub\\file.txt", true},
    {"***", "", true},
    // letters without case, anchored at both ends
    {"*.XML", "dir\\Document.xml", true},
    {"*.XML", "dir/Document.xml", true},
    {"*.XML", "Document.xml.bak", false},
    {"*.xml", "DOCUMENT.XML", true},
    {"Document.xml", "Document.xml2", false},
    {"Document.xml", "xDocument.xml", false},
    {"a*b", "ab", true},
    {"a*b", "axyzb", true},
    {"a*b", "axyzbc", false},
    // other bytes exactly
    {"\xC9", "\xE9", false},
    {"_", "\x7F", false},
    {"@", "`", false},
    // '?' is one character; after '*' it is dropped
    {"?", "a", true},
    {"?", "", false},
    {"?", "ab", false},
    {"*?", "", true},
    {"?*", "", false},
    {"*??", "", false},
    {"*??", "a", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    // sets
    {"[abc]", "b", true},
    {"[abc]", "d", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "Bx", true},
    {"[a-c]x", "dx", false},
    {"[0-9][0-9]", "42", true},
    {"[0-9][0-9]", "4x", false},
    {"[!a-c]", "d", true},
    {"[!a-c]", "a", false},
    {"[!a-c]", "C", false},
    {"[!a-c]", "", false},
    {"[c-a]", "b", false},
    {"[c-a]", "c", false},
    {"[!c-a]", "b", true},
    {"[c-ax]", "x", true},
    {"[a-]", "-", true},
    {"[a-]", "a", true},
    {"[*?]", "*", true},
    {"[*?]", "x", false},
    {"*[0-9].txt", "log2.txt", true},
    {"*[0-9].txt", "log.txt", false},
    // invalid masks, whatever the name
    {"[abc", "a", false, 1},
    {"x[", "x", false, 2},
    {"*[!", "", false, 2},
    {"[a-", "a", false, 1},
    {"[]", "", false, 2},
    {"[!]", "a", false, 3},
    {"a[]b", "ab", false, 3},
    {"[-a]", "-", false, 2},
    {"[!-a]", "b", false, 3},
    // at most 30 tests preceded by a skip; the end of the name counts
    {Repeat("*a", 30), Repeat("a", 30), true},
    {Repeat("*a", 30), Repeat("a", 29), false},
    {Repeat("*a", 31), Repeat("a", 31), false, 61},
    {Repeat("*a", 30) + "*", Repeat("a", 30), false, 61},
    {Repeat("*a", 30) + "**?b", "", false, 61},
    // many skips over a long name that does not match: no blow-up
    {Repeat("*a", 20) + "*b", Repeat("a", 2000), false},
    {Repeat("*a", 20) + "*b", Repeat("a", 2000) + "b", true},
    {Repeat("*?", 15) + "x", Repeat("y", 500), false},
};

TEST(MatchesFileMask, Table) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE("mask '" + c.mask + "', name '" + c.name + "'");
    if (c.errorAt == 0) {
      EXPECT_EQ(rtl::MatchesFileMask(c.name, c.mask), c.matches);
      continue;
    }
    try {
      rtl::MatchesFileMask(c.name, c.mask);
      ADD_FAILURE() << "no error";
    } catch (const rtl::EMaskException& e) {
      EXPECT_EQ(e.Message(),
                "'" + c.mask + "' is an invalid mask at (" + std::to_string(c.errorAt) + ")");
    }
  }
}

}  // namespace
