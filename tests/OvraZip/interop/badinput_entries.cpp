// Entries that must be refused or kept inside the target folder: names that
// climb out or carry a drive or server, methods this reader lacks,
// encryption, and sizes that claim gigabytes.
#include <gtest/gtest.h>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "tests/OvraZip/interop/BadInput.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace ziptest {
namespace {

using zipbuilder::Build;
using zipbuilder::TEntry;

// Where this is false a backslash is an ordinary character of a name, so the backslash cases
// expect no refusal. The colon cases use it to tell Windows from the rest.
const bool kBackslashIsDelimiter = rtl::os::PathDelim == '\\';

struct NameCase {
  const char* name;
  bool refused;  // climbs out of the target or names a drive or stream
};

// Each name gets an archive of its own and a fresh tree. Nothing may land outside the target in
// either kind of case; a refused name must also give the exact message. For the others the outcome
// of the extraction is left open.
TEST(BadInput, NamesStayInsideTheTargetFolder) {
  // A ".." part is refused even in "dir/sub/../evil.txt", which would resolve to a place inside;
  // "..." and "..evil.txt" are plain names.
  const NameCase cases[] = {
      {"../evil.txt", true},
      {"a/../../evil.txt", true},
      {"a/b/../../../evil.txt", true},
      {"dir/sub/../evil.txt", true},
      {"..", true},
      {"../", true},
      {"c:/../evil.txt", true},
      {"..\\evil.txt", kBackslashIsDelimiter},
      {"a\\..\\..\\evil.txt", kBackslashIsDelimiter},
      {"/etc/evil.txt", false},
      {"/../evil.txt", true},
      {"//srv/share/evil.txt", false},
      {"\\\\srv\\share\\evil.txt", false},
      {"C:\\evil.txt", false},
      {"C:/evil.txt", false},
      {"./evil.txt", false},
      {"a/./evil.txt", false},
      {"...", false},
      {"..evil.txt", false},
      // A drive-relative name, and a colon inside: on Windows a drive or a
      // stream name, refused there.
      {"C:evil.txt", kBackslashIsDelimiter},
      {"a/b:evil.txt", kBackslashIsDelimiter},
  };
  for (const NameCase& c : cases) {
    const std::string label = std::string("name ") + c.name;
    SCOPED_TRACE(label);
    // The second entry holds other bytes, so the check for "evil" below stays right whether or not
    // after.txt was written.
    const std::string bytes =
        Build({zipbuilder::Deflated(c.name, "evil"), zipbuilder::Deflated("after.txt", "after")})
            .Bytes;
    TempTree tree;
    std::optional<std::string> error = ExtractAllTo(bytes, tree, label);
    tree.ExpectNothingOutside(label);
    if (c.refused) {
      // An extraction that went through gives nullopt, which fails this comparison too. The space
      // at the end belongs to the message.
      EXPECT_EQ(error, "Cannot process this file: " + std::string(c.name) + " ") << label;
      for (const auto& [path, data] : tree.Files())
        EXPECT_NE(data, "evil") << label << ": " << path << " was written";
    }
  }
}

struct MethodCase {
  uint16_t method, flags;
};

TEST(BadInput, UnsupportedMethodsAndEncryptionAreRefused) {
  // Five cases have bit 0 of the flags set, which marks an entry as encrypted; the others differ
  // by their method alone.
  const MethodCase cases[] = {{98, 0}, {19, 0}, {99, 1}, {1, 0},    {6, 0},
                              {9, 0},  {8, 1},  {0, 1},  {8, 0x41}, {0, 0x09}};
  for (const MethodCase& c : cases) {
    const std::string label =
        "method " + std::to_string(c.method) + " flags " + std::to_string(c.flags);
    // The entry is built as plain deflate and only its method and flags are changed, so the
    // refusal has to come from them.
    TEntry entry = zipbuilder::Deflated("locked.txt", "some bytes that nobody will see");
    entry.Method = c.method;
    entry.Flags = c.flags;
    const std::string bytes = Build({entry}).Bytes;
    ReadResult read = ReadAll(bytes, label);
    ASSERT_TRUE(read.opened) << label;
    ASSERT_EQ(read.items.size(), 1u);
    EXPECT_FALSE(read.items[0].data) << label << " was extracted";
    TempTree tree;
    EXPECT_EQ(ExtractAllTo(bytes, tree, label), "Cannot process this file: locked.txt ") << label;
    // An empty file may stay behind, but no bytes.
    for (const auto& [path, data] : tree.Files()) EXPECT_TRUE(data.empty()) << label << path;
  }
}

struct SizeCase {
  uint16_t method;
  std::optional<uint32_t> compressedSize, uncompressedSize;
};

TEST(BadInput, SizesThatClaimGigabytesFailCleanly) {
  // The values lie around the signed 32-bit limit: 0x7FFFFFFF is the greatest positive one, while
  // 0x80000000 and above turn negative when read as signed. The real data is 1000 bytes.
  const SizeCase cases[] = {
      {8, std::nullopt, 0xFFFFFFFFu}, {8, std::nullopt, 0x80000000u},
      {8, std::nullopt, 0x7FFFFFFFu}, {8, std::nullopt, 0xC0000000u},
      {0, std::nullopt, 0xFFFFFFFFu}, {0, std::nullopt, 0x7FFFFFFFu},
      {8, 0xFFFFFFF0u, std::nullopt}, {8, 0x7FFFFFFFu, std::nullopt},
      {0, 0x7FFFFFFFu, 0x7FFFFFFFu},  {0, 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const SizeCase& c : cases) {
    const std::string label = "method " + std::to_string(c.method) + " sizes " +
                              std::to_string(c.compressedSize.value_or(0)) + "/" +
                              std::to_string(c.uncompressedSize.value_or(0));
    const std::string data(1000, 'x');
    TEntry entry = c.method == 8 ? zipbuilder::Deflated("huge.bin", data)
                                 : zipbuilder::Stored("huge.bin", data);
    entry.CompressedSize = c.compressedSize;
    entry.UncompressedSize = c.uncompressedSize;
    const std::string bytes = Build({entry}).Bytes;
    ReadResult read = ReadAll(bytes, label);
    // An archive that did not open has no items and passes here; the extraction below must still
    // report an error.
    for (const ReadResult::Item& item : read.items) EXPECT_FALSE(item.data) << label;
    TempTree tree;
    EXPECT_NE(ExtractAllTo(bytes, tree, label), std::nullopt) << label;
    for (const auto& [path, contents] : tree.Files())
      EXPECT_TRUE(contents.empty()) << label << path;
  }
}

}  // namespace
}  // namespace ziptest
