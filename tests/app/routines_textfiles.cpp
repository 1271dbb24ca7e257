// Reading and writing whole text files and byte files.
#include <gtest/gtest.h>

#include "app/TextFiles.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Scratch.h"

using namespace tessaly;

namespace os = rtl::os;

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

class TextFiles : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FScratch / name; }

  testsupport::TScratchFolder FScratch{"textfiles_"};
  // Initialised from FScratch, so it must stay declared after it.
  const std::string FDir = FScratch.Path();
};

// The error's code and message, or "none".
template <typename F>
std::string ErrorOf(F&& call) {
  // Only EInOutError becomes text; an exception of another type passes through and fails the test.
  try {
    call();
  } catch (const rtl::EInOutError& e) {
    return std::to_string(e.Code()) + " " + e.Message();
  }
  return "none";
}

TEST_F(TextFiles, ReadDropsEveryCrAndLf) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"a\r\nb\nc", "abc"},
      {"a\rb", "ab"},
      {"a\nb\n", "ab"},
      {"", ""},
      {"\r\n\r\n", ""},
      {"\xC3\xA9t\xC3\xA9\r\n", "\xC3\xA9t\xC3\xA9"},
      {std::string(70000, 'x') + "\n" + "y", std::string(70000, 'x') + "y"},  // beyond one chunk
  };
  for (const Case& c : cases) {
    WriteBytes(Path("in.txt"), c.bytes);
    EXPECT_EQ(ReadTextFile(Path("in.txt")), c.text) << c.bytes.substr(0, 20);
  }
}

TEST_F(TextFiles, WriteAddsCrLf) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {{"abc", "abc\r\n"}, {"", "\r\n"}, {"a\nb", "a\nb\r\n"}};
  // 27 bytes against the 5 of "abc\r\n": a write that did not truncate the file would leave the
  // old tail behind.
  WriteBytes(Path("out.txt"), "an older and longer content");
  for (const Case& c : cases) {
    WriteTextFile(c.text, Path("out.txt"));
    EXPECT_EQ(ReadBytes(Path("out.txt")), c.bytes) << c.text;
  }
}

TEST_F(TextFiles, BytesPassUnchanged) {
  // The explicit length is needed, because the literal holds a zero byte and would otherwise end
  // after four characters.
  const std::string bytes("a\r\nb\0\rc\n", 8);
  WriteFileBytes(bytes, Path("bin"));
  // Checked first with the test's own reader, so that matching errors in WriteFileBytes and
  // ReadFileBytes cannot cancel out.
  EXPECT_EQ(ReadBytes(Path("bin")), bytes);
  EXPECT_EQ(ReadFileBytes(Path("bin")), bytes);
  // Writing nothing must still empty the file that holds the earlier bytes.
  WriteFileBytes("", Path("bin"));
  EXPECT_EQ(ReadFileBytes(Path("bin")), "");
}

TEST_F(TextFiles, FailuresRaiseInOutErrors) {
  EXPECT_EQ(ErrorOf([&] { ReadTextFile(Path("missing.xml")); }), "2 File not found");
  EXPECT_EQ(ErrorOf([&] { ReadFileBytes(Path("missing.xml")); }), "2 File not found");
  EXPECT_EQ(ErrorOf([&] { ReadTextFile(FDir); }), "5 File access denied");
  EXPECT_EQ(ErrorOf([&] { WriteTextFile("x", FDir); }), "5 File access denied");
  // The parent folder does not exist. The test asks only for some error and that no file appears,
  // without fixing the code.
  const std::string inMissing = Path("missing") + os::PathDelim + "out.txt";
  EXPECT_NE(ErrorOf([&] { WriteTextFile("x", inMissing); }), "none");
  EXPECT_FALSE(os::FileExists(inMissing));
}

#if !defined(_WIN32)
// A file-size limit stands in for a full disk.
TEST_F(TextFiles, WriteFailureIsDiskFull) {
  // Kept outside the callback so the comparison, and whatever it prints, comes after
  // WithFileSizeLimit has returned. 100000 characters cannot fit into 4096 bytes, so the write has
  // to fail.
  std::string error;
  testsupport::WithFileSizeLimit(4096, [&] {
    error = ErrorOf([&] { WriteTextFile(std::string(100000, 'x'), Path("big")); });
  });
  EXPECT_EQ(error, "101 Disk full");
}
#endif

}  // namespace
