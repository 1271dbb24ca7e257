// The component: settings, opening and closing with their notifications,
// the archive comment, the list of names and temporary file names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "reading_support.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZipTestAccess.h"

using namespace ovrazip;

namespace {

using namespace zipbuilder;
using readingtest::OpenBytes;
using readingtest::ReadBytes;
using readingtest::TScratchFolder;
using readingtest::WriteBytes;

const std::string D(1, rtl::os::PathDelim);

// The bytes come out the same on each call, so tests compare a file with a new call to show that
// nothing was written.
std::string TwoEntries() {
  TBuilder b;
  b.Add(Stored("a.txt", "aaa")).Add(Deflated("dir/b.txt", "bbb"));
  return b.Build().Bytes;
}

TEST(Component, SettingsAfterConstruction) {
  TOvraZip zip(nullptr);
  EXPECT_EQ(zip.FileName(), "");
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_FALSE(zip.Active());
  EXPECT_EQ(zip.SaveMethod(), FastSave);
  EXPECT_TRUE(zip.StoreRelativePath());
  EXPECT_TRUE(zip.StoreFolders());
  EXPECT_EQ(zip.CompressionType(), ctMaximum);
  EXPECT_FALSE(zip.UseTempFiles());
  EXPECT_EQ(zip.OverwriteAction(), oaSkip);
  EXPECT_EQ(zip.ComponentVersion(), "2.0");
  EXPECT_FALSE(zip.ReadOnly());
  EXPECT_TRUE(zip.ApplyAtributes());
  EXPECT_EQ(zip.Comment().Count(), 0);
  EXPECT_EQ(zip.FileNames().Count(), 0);

  // ctUnknown is not kept; it becomes ctNormal.
  zip.SetCompressionType(ctUnknown);
  EXPECT_EQ(zip.CompressionType(), ctNormal);
  zip.SetCompressionType(ctNone);
  EXPECT_EQ(zip.CompressionType(), ctNone);
  // These three setters accept a value and drop it: the getters answer as before.
  zip.SetIsZipFile(true);
  zip.SetComponentVersion("9");
  rtl::TStringList names;
  names.Add("x");
  zip.SetFileNames(names);
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_EQ(zip.ComponentVersion(), "2.0");
  EXPECT_EQ(zip.FileNames().Count(), 0);
}

// No delete here: owner destroys the component at the end of the scope, with its archive still
// open.
TEST(Component, OwnerDestroysIt) {
  rtl::TComponent owner(nullptr);
  auto* zip = new TOvraZip(&owner);
  OpenBytes(*zip, TwoEntries());
  EXPECT_EQ(owner.ComponentCount(), 1);
}

// Gives each test a component and a scratch folder, and records the codes of the change
// notifications in order, so that whole sequences can be compared.
class ComponentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zip.SetOnZipChange([this](TOvraZip& sender, int32_t code) {
      EXPECT_EQ(&sender, &zip);
      changes.push_back(code);
    });
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteBytes(folder / name, bytes);
    return folder / name;
  }

  // Declared before zip and so destroyed after it: the folder outlives an archive the component
  // still has open.
  TScratchFolder folder;
  TOvraZip zip{nullptr};
  std::vector<int> changes;
};

TEST_F(ComponentFileTest, OpeningAndClosingNotify) {
  const std::string archive = Write("a.zip", TwoEntries());
  zip.OpenArchiveFile(archive);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_EQ(zip.FileName(), archive);
  // Opening closes first, and tells so even when nothing was open.
  EXPECT_EQ(changes, (std::vector<int>{zcClosed, zcOpened}));
  EXPECT_EQ(zip.FileNames().Lines(), (std::vector<std::string>{"a.txt", "dir" + D + "b.txt"}));

  changes.clear();
  zip.OpenArchiveFile(Write("no.zip", "this is no archive at all, only text"));
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_FALSE(TZipTestAccess::HasArchiveStream(zip));
  EXPECT_EQ(zip.EntryList().Count(), 0);
  // The old archive closes, then a second zcClosed comes before zcOpened. That last code is sent
  // although no archive was found, so a handler has to ask IsZipFile.
  EXPECT_EQ(changes, (std::vector<int>{zcClosed, zcClosed, zcOpened}));

  changes.clear();
  const std::string missing = folder / "missing.zip";
  try {
    zip.OpenArchiveFile(missing);
    ADD_FAILURE() << "no error";
  } catch (const EZipNotFound& e) {
    EXPECT_EQ(e.Message(), "File \"" + missing + "\" not found!");
  }
  // The missing file is noticed only after the close notification, and FileName still names the
  // file opened before.
  EXPECT_EQ(zip.FileName(), folder / "no.zip");
  EXPECT_EQ(changes, (std::vector<int>{zcClosed}));
}

// SetActive works through the file name: without one it does nothing in either direction, neither
// opening nor closing an archive that came from a stream. Once a name is set, false closes and
// true opens that file.
TEST_F(ComponentFileTest, ActiveNeedsAFileName) {
  zip.SetActive(true);
  EXPECT_TRUE(changes.empty());
  OpenBytes(zip, TwoEntries());
  zip.SetActive(false);  // no file name: the open archive stays
  EXPECT_TRUE(zip.Active());

  zip.SetFileName(Write("a.zip", TwoEntries()));
  zip.SetActive(false);
  EXPECT_FALSE(zip.Active());
  zip.SetActive(true);
  EXPECT_TRUE(zip.Active());
  EXPECT_EQ(zip.EntryList().Count(), 2);
}

// The file's attribute alone makes a normal open read-only. Writing then raises EStreamError
// rather than being dropped, and closing resets ReadOnly.
TEST_F(ComponentFileTest, ReadOnlyFileOpensReadOnly) {
  const std::string archive = Write("ro.zip", TwoEntries());
  rtl::os::FileSetAttr(archive, rtl::os::faReadOnly);
  zip.OpenArchiveFile(archive);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_TRUE(zip.ReadOnly());
  rtl::TStringList comment;
  comment.Add("not written");
  EXPECT_THROW(zip.SetComment(comment), rtl::EStreamError);
  zip.CloseArchive();
  EXPECT_FALSE(zip.ReadOnly());
  EXPECT_EQ(ReadBytes(archive), TwoEntries());
}

// The file itself could be written, so here the refusal comes from how it was opened.
TEST_F(ComponentFileTest, OpenReadOnlyWritesNothingToAWritableFile) {
  const std::string archive = Write("rw.zip", TwoEntries());
  zip.OpenReadOnly(archive);
  EXPECT_TRUE(zip.IsZipFile());
  EXPECT_TRUE(zip.ReadOnly());
  EXPECT_EQ(zip.FileName(), archive);
  EXPECT_THROW(zip.SetCommentText("not written"), rtl::EStreamError);
  rtl::TMemoryStream source;
  EXPECT_THROW(zip.EntryList().AddStreamEntry("new.txt", 0x20, 45000.0, source), rtl::Exception);
  zip.CloseArchive();
  EXPECT_EQ(ReadBytes(archive), TwoEntries());

  EXPECT_THROW(zip.OpenReadOnly(folder / "missing.zip"), EZipNotFound);
  // A file that is no archive raises nothing, unlike a missing one, and leaves ReadOnly off.
  zip.OpenReadOnly(Write("text.txt", "no archive"));
  EXPECT_FALSE(zip.IsZipFile());
  EXPECT_FALSE(zip.ReadOnly());
}

TEST_F(ComponentFileTest, ErrorFromOpenHandlerDuringLocalHeaders) {
  const std::string archive = Write("a.zip", TwoEntries());
  int calls = 0;
  zip.SetOnZipOpen([&](TOvraZip&, int32_t, int32_t) {
    if (++calls == 3) throw rtl::Exception("stop");  // first call of the second round
  });
  EXPECT_THROW(zip.OpenArchiveFile(archive), rtl::Exception);
  EXPECT_FALSE(zip.IsZipFile());
  // The failed open keeps its stream but sets no file name and sends no zcOpened; CloseArchive
  // lets the stream go.
  EXPECT_TRUE(TZipTestAccess::HasArchiveStream(zip));
  EXPECT_EQ(zip.FileName(), "");
  EXPECT_EQ(changes, (std::vector<int>{zcClosed}));
  zip.CloseArchive();
  EXPECT_FALSE(TZipTestAccess::HasArchiveStream(zip));
}

TEST_F(ComponentFileTest, CommentIsReadAndWritten) {
  TBuilder b;
  b.Add(Stored("a.txt", "aaa"));
  b.Comment = "first\r\nsecond\nthird";
  const TArchive original = b.Build();
  const std::string archive = Write("c.zip", original.Bytes);
  zip.OpenArchiveFile(archive);
  EXPECT_EQ(zip.Comment().Lines(), (std::vector<std::string>{"first", "second", "third"}));

  rtl::TStringList lines;
  lines.Add("abc");
  zip.SetComment(lines);
  // "abc" gets a CR LF, which makes 5 bytes.
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).ZipFileCommentLength, 5);
  zip.CloseArchive();
  const std::string written = ReadBytes(archive);
  // The length field sits at byte 20 of the end record, low byte first. What stands before it is
  // unchanged, and the file has been cut, since the new comment is 14 bytes shorter than the old
  // one of 19.
  EXPECT_EQ(written, original.Bytes.substr(0, original.EndAt + 20) + "\x05" + std::string(1, '\0') +
                         "abc\r\n");

  zip.OpenArchiveFile(archive);
  EXPECT_EQ(zip.Comment().Lines(), (std::vector<std::string>{"abc"}));
  zip.SetComment(rtl::TStringList());
  zip.CloseArchive();
  // An empty list leaves no comment: the file ends with the 22 fixed bytes of the end record.
  EXPECT_EQ(ReadBytes(archive).size(), original.EndAt + 22u);
}

// A comment carried from one archive to another keeps its bytes: bare line
// ends and no final CR LF stay as they are.
TEST_F(ComponentFileTest, CommentTextKeepsItsBytes) {
  TBuilder b;
  b.Add(Stored("a.txt", "aaa"));
  b.Comment = "23.2.209\nx";
  const std::string archive = Write("t.zip", b.Build().Bytes);
  zip.OpenArchiveFile(archive);
  EXPECT_EQ(zip.CommentText(), "23.2.209\nx");
  // Unlike SetComment, this adds no CR LF, so the length is 3. Comment() still splits the text at
  // the bare CR.
  zip.SetCommentText("1\r2");
  EXPECT_EQ(TZipTestAccess::EndRecord(zip).ZipFileCommentLength, 3);
  zip.CloseArchive();
  zip.OpenArchiveFile(archive);
  EXPECT_EQ(zip.CommentText(), "1\r2");
  EXPECT_EQ(zip.Comment().Lines(), (std::vector<std::string>{"1", "2"}));
  zip.CloseArchive();
  EXPECT_EQ(zip.CommentText(), "");
}

TEST_F(ComponentFileTest, CommentWritingRefusals) {
  rtl::TStringList huge;
  huge.Add(std::string(65534, 'x'));  // with CR LF 65536 bytes
  rtl::TStringList small;
  small.Add("x");

  // closed: dropped
  zip.SetComment(small);
  EXPECT_EQ(zip.Comment().Count(), 0);

  const std::string archive = Write("a.zip", TwoEntries());
  zip.OpenArchiveFile(archive);
  // One byte more than the 16-bit length field can hold (65535), so the write is refused before
  // the file is touched.
  EXPECT_THROW(zip.SetComment(huge), rtl::Exception);
  zip.CloseArchive();
  EXPECT_EQ(ReadBytes(archive), TwoEntries());

  // a directory rebuilt from local headers has no end record to write
  TBuilder b;
  b.WithCentralDirectory = false;
  b.Add(Stored("a.txt", "aaa"));
  const std::string walked = Write("w.zip", b.Build().Bytes + "trailing bytes");
  zip.OpenArchiveFile(walked);
  ASSERT_TRUE(zip.IsZipFile());
  // The entries were found by their local headers, so IsZipFile holds, yet a comment has no place
  // to go. The trailing bytes must survive as well.
  EXPECT_THROW(zip.SetComment(small), rtl::Exception);
  zip.CloseArchive();
  EXPECT_EQ(ReadBytes(walked), b.Build().Bytes + "trailing bytes");
}

TEST_F(ComponentFileTest, SameCommentWritesNothing) {
  TBuilder b;
  b.Add(Stored("a.txt", "aaa"));
  b.Comment = "same\r\n";
  // Only "same" is read, 4 bytes, while the list's text with its CR LF has 6. A write would
  // therefore show in the file; that it stays unchanged means SetComment goes by the lines, not by
  // the stored bytes.
  b.CommentLength = 4;  // the text in the file differs from the list's text
  const std::string archive = Write("s.zip", b.Build().Bytes);
  zip.OpenArchiveFile(archive);
  rtl::TStringList same;
  same.Assign(zip.Comment());
  zip.SetComment(same);
  zip.CloseArchive();
  EXPECT_EQ(ReadBytes(archive), b.Build().Bytes);
}

TEST(Component, TempFileName) {
  TOvraZip zip(nullptr);
  const std::string name = zip.MakeTempFileName();
  EXPECT_EQ(name.rfind(rtl::os::GetTempPath(), 0), 0u) << name;
  // The call creates the file, empty, which keeps a second call from giving the same name;
  // deleting it is left to the caller.
  EXPECT_TRUE(rtl::os::FileExists(name));
  EXPECT_EQ(ReadBytes(name), "");
  const std::string second = zip.MakeTempFileName();
  EXPECT_NE(second, name);
  rtl::os::DeleteFile(name);
  rtl::os::DeleteFile(second);
}

}  // namespace
