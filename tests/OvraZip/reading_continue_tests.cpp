// ExtractSelectedTo with ContinueOnError: every good entry is written, each
// failure is reported once with its entry, and the first one is raised at
// the end; without the setting the first failure ends the call.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "reading_support.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::Join;
using readingtest::OpenBytes;
using readingtest::ReadBytes;
using readingtest::TScratchFolder;

std::string Archive() {
  TEntry badCrc = Stored("2.txt", "two");
  badCrc.Crc32 = 1;
  TEntry method = Stored("4.txt", "four");
  method.Method = 12;
  TBuilder b;
  b.Add(Stored("1.txt", "one")).Add(badCrc).Add(Stored("3.txt", "three")).Add(method);
  b.Add(Stored("../5.txt", "five")).Add(Deflated("6.txt", "six six six"));
  return b.Build().Bytes;
}

TEST(ContinueOnError, GoodEntriesAroundDamagedOnesAreWritten) {
  const struct {
    bool ContinueOnError;
    std::vector<std::string> Written;
    std::vector<std::string> Reported;
  } kCases[] = {
      {false, {"1.txt"}, {}},
      {true, {"1.txt", "3.txt", "6.txt"}, {"2.txt", "4.txt", "../5.txt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ContinueOnError);
    TScratchFolder scratch;
    const std::string out = scratch / "out";  // so that ../5.txt would stay inside scratch
    rtl::os::ForceDirectories(out);
    TOvraZip zip(nullptr);
    OpenBytes(zip, Archive());
    zip.SetOverwriteAction(oaOverwrite);
    if (c.ContinueOnError) zip.SetContinueOnError(true);  // off by default
    std::vector<std::string> reported;
    zip.SetOnExtractError(
        [&](TOvraZip& sender, TOvraZipEntriesEntry& entry, const std::exception&) {
          EXPECT_EQ(&sender, &zip);
          reported.push_back(entry.FileName());
        });
    zip.SelectMatching("*");
    try {
      zip.ExtractSelectedTo(out);
      ADD_FAILURE() << "no error raised";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Damaged data in file: 2.txt ");  // the first failure
    }
    EXPECT_EQ(reported, c.Reported);
    for (const char* name : {"1.txt", "3.txt", "6.txt"}) {
      const bool written = std::find(c.Written.begin(), c.Written.end(), name) != c.Written.end();
      EXPECT_EQ(rtl::os::FileExists(Join(out, name)), written) << name;
    }
    if (c.ContinueOnError) {
      EXPECT_EQ(ReadBytes(Join(out, "6.txt")), "six six six");
    }
  }
}

}  // namespace
