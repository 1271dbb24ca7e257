// The reading commands of the ovrazip tool: exit statuses, masks and
// --skip-existing, which decides per entry.
#include <gtest/gtest.h>

#include <string>

#include "reading_support.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"
#include "tool/Commands.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::ReadBytes;
using readingtest::TScratchFolder;
using readingtest::WriteBytes;

// Calls the tool's command functions directly with argument lists and checks the returned status
// and the files left behind. Status 0 means success, 1 an archive that cannot be read or has
// damaged entries, and 2 wrong arguments. The archives are built in memory and written to the
// fixture's scratch folder.
const std::string D(1, rtl::os::PathDelim);

class ToolTest : public ::testing::Test {
 protected:
  // The file name is fixed, so a second call in one test replaces the first archive, and paths
  // returned earlier then lead to the new one.
  std::string Archive(const TBuilder& b) {
    WriteBytes(folder / "a.zip", b.Build().Bytes);
    return folder / "a.zip";
  }
  TScratchFolder folder;
};

TEST_F(ToolTest, ExtractWithMasksAndSkipExisting) {
  TBuilder b;
  b.Add(Stored("1.txt", "new1")).Add(Stored("2.txt", "new2")).Add(Stored("d/3.xml", "new3"));
  b.Add(Stored("4.bin", "new4"));
  const std::string archive = Archive(b);
  const std::string out = folder / "out" + D + "deeper";
  // Neither output folder exists yet, so extraction has to create both. "*.XML" also finds
  // d/3.xml: masks ignore case and reach into folders.
  ASSERT_EQ(RunExtract({archive, out, "*.txt", "*.XML"}), 0);
  EXPECT_EQ(ReadBytes(out + D + "1.txt"), "new1");
  EXPECT_EQ(ReadBytes(out + D + "d" + D + "3.xml"), "new3");
  EXPECT_FALSE(rtl::os::FileExists(out + D + "4.bin"));

  WriteBytes(out + D + "1.txt", "old1");
  rtl::os::DeleteFile(out + D + "2.txt");
  ASSERT_EQ(RunExtract({archive, out, "--skip-existing"}), 0);
  EXPECT_EQ(ReadBytes(out + D + "1.txt"), "old1");  // kept
  EXPECT_EQ(ReadBytes(out + D + "2.txt"), "new2");  // missing, so extracted
  EXPECT_EQ(ReadBytes(out + D + "4.bin"), "new4");  // after a kept one, still extracted

  ASSERT_EQ(RunExtract({archive, out}), 0);  // without the option, replaced
  EXPECT_EQ(ReadBytes(out + D + "1.txt"), "new1");
}

TEST_F(ToolTest, ExitStatuses) {
  TBuilder good;
  good.Add(Deflated("a.txt", "hello hello"));
  const std::string archive = Archive(good);
  EXPECT_EQ(RunList({archive}), 0);
  EXPECT_EQ(RunTest({archive}), 0);
  EXPECT_EQ(RunComment({archive}), 0);

  EXPECT_EQ(RunList({}), 2);
  EXPECT_EQ(RunList({archive, "extra"}), 2);
  EXPECT_EQ(RunExtract({}), 2);  // without a folder it extracts into the current one
  EXPECT_EQ(RunTest({}), 2);

  WriteBytes(folder / "text.txt", "no archive here");
  EXPECT_EQ(RunList({folder / "text.txt"}), 1);
  EXPECT_EQ(RunList({folder / "missing.zip"}), 1);
  EXPECT_EQ(RunExtract({folder / "text.txt", folder / "x"}), 1);

  TBuilder damaged;
  TEntry bad = Deflated("bad.txt", "hello hello");
  bad.Crc32 = 1;
  damaged.Add(Stored("ok.txt", "ok")).Add(bad);
  const std::string broken = Archive(damaged);
  EXPECT_EQ(RunTest({broken}), 1);
  EXPECT_EQ(RunExtract({broken, folder / "y"}), 1);
}

}  // namespace
