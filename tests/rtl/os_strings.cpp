// Locale-aware 8-bit strings: case handling, search for the last delimiter,
// Pos, names shown with their control bytes escaped.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "rtl/AnsiStrings.h"

namespace {

TEST(Pos, FirstOccurrenceOneBased) {
  struct Case {
    const char* pattern;
    const char* s;
    size_t pos;
  };
  const Case cases[] = {
      {"b", "abcb", 2}, {"cb", "abcb", 3},  {"", "abc", 0},
      {"x", "abc", 0},  {"abcd", "abc", 0}, {"a", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rtl::Pos(c.pattern, c.s), c.pos) << c.pattern << " in " << c.s;
}

TEST(LastDelimiter, LastOfAnyDelimiter) {
  struct Case {
    const char* s;
    size_t pos;
  };
  const Case cases[] = {
      {"a/b\\c", 4},
      {"abc", 0},
      {"", 0},
      {"/", 1},
      {"a\\", 2},
      // 0xC3 leads no double-byte character in UTF-8 or single-byte code pages.
      {"\xC3/x", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(rtl::LastDelimiter("\\/", c.s), c.pos) << c.s;
}

TEST(CaseHandling, AsciiLettersIgnoreCase) {
  EXPECT_EQ(rtl::AnsiLowerCase("Document.XML 123"), "document.xml 123");
  EXPECT_EQ(rtl::AnsiLowerCase(""), "");
  EXPECT_EQ(rtl::AnsiCompareText("abc", "ABC"), 0);
  EXPECT_LT(rtl::AnsiCompareText("a", "B"), 0);
  EXPECT_GT(rtl::AnsiCompareText("B", "a"), 0);  // not byte order
  EXPECT_LT(rtl::AnsiCompareText("ab", "ABC"), 0);
  EXPECT_TRUE(rtl::AnsiSameText("Document.xml", "DOCUMENT.XML"));
  EXPECT_FALSE(rtl::AnsiSameText("a", "ab"));
}

// The program's own locale choice is kept; a UTF-8 one shows the multibyte
// path, and bytes invalid in it fall back to ASCII rules. (Our strings are
// always UTF-8 on Windows.)
TEST(CaseHandling, Utf8LocaleAndInvalidBytes) {
#if !defined(_WIN32)
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
#endif
  EXPECT_EQ(rtl::AnsiLowerCase("\xC3\x80"
                               "B"),
            "\xC3\xA0"
            "b");  // À B
  EXPECT_EQ(rtl::AnsiLowerCase("\xFF"
                               "A\xC3"),
            "\xFF"
            "a\xC3");
  EXPECT_TRUE(rtl::AnsiSameText("\xC3\x80", "\xC3\xA0"));
  EXPECT_TRUE(
      rtl::AnsiSameText("\xFF"
                        "A",
                        "\xFF"
                        "a"));
  EXPECT_FALSE(rtl::AnsiSameText("\xFF", "\xFE"));
  EXPECT_NE(rtl::AnsiCompareText("\xFF", "\xFE"), 0);
  EXPECT_EQ(rtl::AnsiCompareText("\xFF"
                                 "b",
                                 "\xFF"
                                 "a"),
            -rtl::AnsiCompareText("\xFF"
                                  "a",
                                  "\xFF"
                                  "b"));
  for (int c = 0; c < 256; ++c) EXPECT_FALSE(rtl::IsLeadByte(static_cast<unsigned char>(c))) << c;
}

TEST(EscapeName, ControlBytesShownOthersKept) {
  const struct {
    std::string Name, Shown;
  } kCases[] = {
      {"dir/file.txt", "dir/file.txt"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes past ASCII are the name's own
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {std::string("x\x01y\x7f", 4) + std::string(1, '\0'), "x\\x01y\\x7f\\x00"},
  };
  for (const auto& c : kCases) EXPECT_EQ(rtl::EscapeName(c.Name), c.Shown) << c.Shown;
}

}  // namespace
