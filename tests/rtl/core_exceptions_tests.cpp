/*
 * Pins the error texts of the run-time layer and its printf-style formatter.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/Exceptions.h"

namespace {

// Codes outside the table, including zero and negative ones, fall back to "I/O error" and the
// number.
TEST(EInOutError, MessageTable) {
  const std::pair<int32_t, std::string> cases[] = {
      {2, "File not found"},
      {3, "Invalid filename"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {100, "Read beyond end of file"},
      {101, "Disk full"},
      {106, "Invalid numeric input"},
      {0, "I/O error 0"},
      {1028, "I/O error 1028"},
      {-1, "I/O error -1"},
  };
  for (const auto& [code, message] : cases) {
    rtl::EInOutError e(code);
    EXPECT_EQ(e.Code(), code);
    EXPECT_EQ(e.Message(), message);
    EXPECT_STREQ(e.what(), message.c_str());
  }
}

// 5000 characters show that long results are not cut off.
TEST(Format, LongResults) {
  std::string name(5000, 'n');
  EXPECT_EQ(rtl::Format("<%s|%d>", name.c_str(), 42), "<" + name + "|42>");
  EXPECT_EQ(rtl::Format("%s", ""), "");
}

}  // namespace
