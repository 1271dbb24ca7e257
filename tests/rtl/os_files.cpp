// Low-level files, folders, attributes, temporary files, copying, deleting,
// the recycle bin and GUIDs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "os_scratch.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TrashHome.h"

namespace {

// Decided while running, so the tests that use it are compiled on every platform and skip
// themselves where they don't apply.
bool IsWindows() { return os::PathDelim == '\\'; }

#if !defined(_WIN32)
// Initialising this constant registers the environment before the tests start. googletest owns the
// object from then on, so it must not be deleted here.
const auto* const gTrashHome =
    ::testing::AddGlobalTestEnvironment(new testsupport::TScratchTrashHome("rtlos_home_"));
#endif

// Whether this process may write files regardless of their permissions
// (root on POSIX): then read-only cannot be seen as a denied access.
bool WritesThroughReadOnly(const std::string& readOnlyFile) {
  // Opening is enough to find out; nothing is written, so the file keeps its contents for the
  // checks that follow.
  os::FileHandle h = os::FileOpen(readOnlyFile, os::Access::Write, os::Share::DenyNone);
  if (h == os::InvalidHandle) return false;
  os::FileClose(h);
  return true;
}

using LowLevelFiles = ScratchTest;

TEST_F(LowLevelFiles, WriteSeekReadAndSetSize) {
  os::FileHandle h = os::FileCreate(Path("f"), os::Share::DenyWrite);
  ASSERT_NE(h, os::InvalidHandle);
  EXPECT_EQ(os::FileWrite(h, "hello world", 11), 11);
  EXPECT_EQ(os::FileSize(h), 11);
  EXPECT_EQ(os::FileSeek(h, 6, 0), 6);
  char buffer[16] = {};
  EXPECT_EQ(os::FileRead(h, buffer, 16), 5);  // short read at the end
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(os::FileRead(h, buffer, 16), 0);
  // The third argument is the origin: 2 counts from the end, so 11 - 5 = 6, and 1 counts from the
  // current position, so 6 + 1 = 7.
  EXPECT_EQ(os::FileSeek(h, -5, 2), 6);
  EXPECT_EQ(os::FileSeek(h, 1, 1), 7);
  // The position 7 now lies past the end at 4 and must not be pulled back; the last seek by 0
  // reads it again.
  EXPECT_TRUE(os::FileTruncate(h, 4));
  EXPECT_EQ(os::FileSize(h), 4);
  EXPECT_TRUE(os::FileTruncate(h, 8));
  EXPECT_EQ(os::FileSize(h), 8);
  EXPECT_EQ(os::FileSeek(h, 0, 1), 7);  // setting the size leaves the position
  EXPECT_TRUE(os::FileClose(h));
  EXPECT_EQ(ReadBytes(Path("f")), std::string("hell\0\0\0\0", 8));
}

TEST_F(LowLevelFiles, CreateReplacesAndOpenKeeps) {
  WriteBytes(Path("f"), "old content");
  os::FileHandle h = os::FileOpen(Path("f"), os::Access::Read, os::Share::DenyWrite);
  ASSERT_NE(h, os::InvalidHandle);
  EXPECT_EQ(os::FileSize(h), 11);
  // A refused write returns -1, which keeps it apart from a write of 0 bytes.
  EXPECT_EQ(os::FileWrite(h, "x", 1), -1);  // opened for reading only
  EXPECT_TRUE(os::FileClose(h));

  h = os::FileCreate(Path("f"), os::Share::DenyWrite);
  ASSERT_NE(h, os::InvalidHandle);
  EXPECT_EQ(os::FileSize(h), 0);
  EXPECT_TRUE(os::FileClose(h));
}

// The same numbers are expected on every platform: 2 for a missing file, 3 for a missing path, 5
// for denied access. On POSIX the system's own codes therefore have to be translated.
TEST_F(LowLevelFiles, FailuresGiveWindowsCodes) {
  WriteBytes(Path("file"), "x");
  struct Case {
    const char* what;
    std::string name;
    bool create;
    int32_t code;
  };
  const Case cases[] = {
      {"missing file", Path("missing"), false, 2},
      {"folder opened as a file", FDir, false, 5},
      {"folder created as a file", FDir, true, 5},
      {"file used as a folder", Path("file") + os::PathDelim + "x", true, 3},
  };
  for (const Case& c : cases) {
    os::FileHandle h = c.create ? os::FileCreate(c.name, os::Share::DenyWrite)
                                : os::FileOpen(c.name, os::Access::Read, os::Share::DenyWrite);
    EXPECT_EQ(h, os::InvalidHandle) << c.what;
    // Has to follow the failed call directly, since another file call on this thread could replace
    // the code.
    EXPECT_EQ(os::LastError(), c.code) << c.what;
  }
  // The wording depends on the system and its language, so only its presence is checked.
  EXPECT_FALSE(os::ErrorText(2).empty());
}

TEST_F(LowLevelFiles, LastErrorIsPerThread) {
  EXPECT_EQ(os::FileOpen(Path("missing"), os::Access::Read, os::Share::DenyNone),
            os::InvalidHandle);
  // Opening a folder fails with code 5 on the second thread. If the code were shared between
  // threads, the check below would find 5 and not 2.
  std::thread other([this] { os::FileOpen(FDir, os::Access::Read, os::Share::DenyNone); });
  other.join();
  EXPECT_EQ(os::LastError(), 2);
}

TEST_F(LowLevelFiles, ShareModesAreEnforcedOnWindows) {
  if (!IsWindows()) GTEST_SKIP() << "POSIX has no share modes";
  WriteBytes(Path("f"), "x");
  os::FileHandle first = os::FileOpen(Path("f"), os::Access::Read, os::Share::DenyWrite);
  ASSERT_NE(first, os::InvalidHandle);
  // DenyWrite on the first handle still admits readers, and this one in turn denies nothing, so
  // both can be open together.
  os::FileHandle reader = os::FileOpen(Path("f"), os::Access::Read, os::Share::DenyNone);
  EXPECT_NE(reader, os::InvalidHandle);
  os::FileHandle writer = os::FileOpen(Path("f"), os::Access::ReadWrite, os::Share::DenyNone);
  EXPECT_EQ(writer, os::InvalidHandle);
  EXPECT_EQ(os::LastError(), 32);  // sharing violation
  os::FileClose(reader);
  os::FileClose(first);

  // Both earlier handles must be closed by now, because an exclusive open fails while another
  // handle to the file exists.
  os::FileHandle exclusive = os::FileOpen(Path("f"), os::Access::Read, os::Share::Exclusive);
  ASSERT_NE(exclusive, os::InvalidHandle);
  EXPECT_EQ(os::FileOpen(Path("f"), os::Access::Read, os::Share::DenyNone), os::InvalidHandle);
  os::FileClose(exclusive);
}

using Folders = ScratchTest;

TEST_F(Folders, ExistenceTellsFilesFromFolders) {
  WriteBytes(Path("file"), "x");
  EXPECT_TRUE(os::FileExists(Path("file")));
  EXPECT_FALSE(os::DirectoryExists(Path("file")));
  EXPECT_TRUE(os::DirectoryExists(FDir));
  EXPECT_FALSE(os::FileExists(FDir));
  EXPECT_FALSE(os::FileExists(Path("missing")));
  EXPECT_FALSE(os::DirectoryExists(Path("missing")));
  EXPECT_TRUE(os::DirectoryExists(os::GetCurrentDir()));
}

TEST_F(Folders, CreateDirMakesOneLevelForceDirectoriesAll) {
  const std::string deep = Path("a") + os::PathDelim + "b" + os::PathDelim + "c";
  // The parent "a" does not exist, so the call must fail and leave nothing behind, as the next
  // line checks.
  EXPECT_FALSE(os::CreateDir(deep));
  EXPECT_FALSE(os::DirectoryExists(Path("a")));
  EXPECT_TRUE(os::ForceDirectories(deep));
  EXPECT_TRUE(os::DirectoryExists(deep));
  EXPECT_TRUE(os::ForceDirectories(deep + os::PathDelim));  // already there
  EXPECT_TRUE(os::CreateDir(Path("one")));
  // An existing folder is a failure for CreateDir, while ForceDirectories above counts it as
  // success.
  EXPECT_FALSE(os::CreateDir(Path("one")));
  WriteBytes(Path("file"), "x");
  EXPECT_FALSE(os::ForceDirectories(Path("file") + os::PathDelim + "x"));
}

TEST_F(Folders, Attributes) {
  WriteBytes(Path("file"), "x");
  WriteBytes(Path(".hidden"), "x");
  uint32_t attr = os::FileGetAttr(Path("file"));
  EXPECT_NE(attr & os::faArchive, 0u);
  EXPECT_EQ(attr & (os::faDirectory | os::faReadOnly | os::faHidden), 0u);
  EXPECT_NE(os::FileGetAttr(FDir) & os::faDirectory, 0u);
  // The failure value has every bit set, so callers must compare with it before testing single
  // attributes; otherwise a missing file would seem to be a read-only folder.
  EXPECT_EQ(os::FileGetAttr(Path("missing")), 0xFFFFFFFFu);

  EXPECT_TRUE(os::FileSetAttr(Path("file"), os::faReadOnly));
  EXPECT_NE(os::FileGetAttr(Path("file")) & os::faReadOnly, 0u);
  // The call replaces the attributes and does not add to them: setting faArchive alone takes
  // read-only away.
  EXPECT_TRUE(os::FileSetAttr(Path("file"), os::faArchive));
  EXPECT_EQ(os::FileGetAttr(Path("file")) & os::faReadOnly, 0u);

  // Hidden by its name on POSIX, by the attribute on Windows.
  EXPECT_TRUE(os::FileSetAttr(Path(".hidden"), os::faHidden));
  EXPECT_NE(os::FileGetAttr(Path(".hidden")) & os::faHidden, 0u);
}

using TempFiles = ScratchTest;

TEST_F(TempFiles, TempPathEndsInDelimiter) {
  std::string temp = os::GetTempPath();
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), os::PathDelim);
  EXPECT_TRUE(os::DirectoryExists(temp));
}

#if !defined(_WIN32)
TEST(TempPath, FollowsTmpdir) {
  const char* saved = std::getenv("TMPDIR");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv.
  std::string restore = saved != nullptr ? saved : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(os::GetTempPath(), "/var/tmp/");
  // An empty TMPDIR counts as unset and gives the default folder.
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(os::GetTempPath(), "/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(os::GetTempPath(), "/tmp/");
  // If the variable was unset at the start, the unsetenv above has already restored that state.
  if (saved != nullptr) setenv("TMPDIR", restore.c_str(), 1);
}
#endif

TEST_F(TempFiles, TempFileNameCreatesAnEmptyUniqueFile) {
  std::string first = os::GetTempFileName(FDir, "tsy");
  // The first call created its file, so the name is taken and the second call has to find another.
  std::string second = os::GetTempFileName(FDir, "tsy");
  ASSERT_FALSE(first.empty());
  EXPECT_NE(first, second);
  // rfind with position 0 looks only at the start, so this asks whether the name begins with the
  // folder and the prefix.
  EXPECT_EQ(first.rfind(Path("tsy"), 0), 0u) << first;
  EXPECT_TRUE(os::FileExists(first));
  EXPECT_TRUE(os::FileExists(second));
  EXPECT_EQ(ReadBytes(first), "");
  EXPECT_EQ(os::GetTempFileName(Path("missing"), "tsy"), "");
}

using CopyAndDelete = ScratchTest;

TEST_F(CopyAndDelete, CopyWithAndWithoutFailIfExists) {
  // The length is given because the zero byte would otherwise end the text after "data". The zero
  // and the CR LF show that bytes are copied without conversion.
  WriteBytes(Path("source"), std::string("data\0\r\n", 7));
  ASSERT_TRUE(os::CopyFile(Path("source"), Path("copy"), true));
  EXPECT_EQ(ReadBytes(Path("copy")), ReadBytes(Path("source")));
  EXPECT_EQ(std::filesystem::last_write_time(Path("copy")),
            std::filesystem::last_write_time(Path("source")));

  // Longer than the source, 20 bytes against 7, so an overwrite that did not cut the target would
  // leave old bytes at its end.
  WriteBytes(Path("target"), "a longer old content");
  EXPECT_FALSE(os::CopyFile(Path("source"), Path("target"), true));
  EXPECT_EQ(os::LastError(), 80);
  EXPECT_EQ(ReadBytes(Path("target")), "a longer old content");
  EXPECT_TRUE(os::CopyFile(Path("source"), Path("target"), false));
  EXPECT_EQ(ReadBytes(Path("target")), ReadBytes(Path("source")));
}

TEST_F(CopyAndDelete, CopyFailures) {
  WriteBytes(Path("source"), "data");
  EXPECT_FALSE(os::CopyFile(Path("missing"), Path("copy"), false));
  EXPECT_EQ(os::LastError(), 2);
  EXPECT_FALSE(os::FileExists(Path("copy")));

  // Copying a file onto itself must be refused before the target is emptied, or the source would
  // be lost.
  EXPECT_FALSE(os::CopyFile(Path("source"), Path("source"), false));
  EXPECT_EQ(ReadBytes(Path("source")), "data");

  const std::string inMissing = Path("missing") + os::PathDelim + "copy";
  EXPECT_FALSE(os::CopyFile(Path("source"), inMissing, false));
  EXPECT_FALSE(os::FileExists(inMissing));

  WriteBytes(Path("readonly"), "keep");
  ASSERT_TRUE(os::FileSetAttr(Path("readonly"), os::faReadOnly));
  if (WritesThroughReadOnly(Path("readonly"))) {
    GTEST_SKIP() << "privileged user: a read-only target is not refused";
  }
  EXPECT_FALSE(os::CopyFile(Path("source"), Path("readonly"), false));
  EXPECT_EQ(os::LastError(), 5);
  EXPECT_EQ(ReadBytes(Path("readonly")), "keep");
}

#if !defined(_WIN32)
// A file-size limit makes the copy fail half-way, as a full disk would.
TEST_F(CopyAndDelete, FailedCopyRemovesTheTargetItCreated) {
  WriteBytes(Path("big"), std::string(100000, 'x'));
  // Both start with values that fail the checks below, in case the callback never runs.
  bool copied = true;
  int32_t code = 0;
  testsupport::WithFileSizeLimit(4096, [&] {
    copied = os::CopyFile(Path("big"), Path("copy"), true);
    // Read inside the callback, before restoring the limit can disturb the code.
    code = os::LastError();
  });
  EXPECT_FALSE(copied);
  EXPECT_EQ(code, 101);
  EXPECT_FALSE(os::FileExists(Path("copy")));
}
#endif

TEST_F(CopyAndDelete, DeleteFile) {
  WriteBytes(Path("file"), "x");
  EXPECT_TRUE(os::DeleteFile(Path("file")));
  EXPECT_FALSE(os::FileExists(Path("file")));
  EXPECT_FALSE(os::DeleteFile(Path("file")));
  EXPECT_EQ(os::LastError(), 2);
}

using RecycleBin = ScratchTest;

TEST_F(RecycleBin, FolderWithContentsGoesToTheTrash) {
  // The check below looks for exactly this name in the trash, so it must not meet an entry of
  // another run.
  const std::string name = "work_" + testsupport::UniqueName();
  const std::string folder = Path(name);
  ASSERT_TRUE(os::ForceDirectories(folder + os::PathDelim + "sub"));
  WriteBytes(folder + os::PathDelim + "sub" + os::PathDelim + "doc.xml", "content");
  ASSERT_TRUE(os::MoveToRecycleBin(folder));
  EXPECT_FALSE(os::DirectoryExists(folder));
#if !defined(_WIN32)
  // XDG_DATA_HOME must be set at this point, as a std::string can't be built from a null pointer.
  const std::string trashed = std::string(std::getenv("XDG_DATA_HOME")) + "/Trash/files/" + name;
  EXPECT_EQ(ReadBytes(trashed + "/sub/doc.xml"), "content");
#endif
  EXPECT_FALSE(os::MoveToRecycleBin(Path("missing")));
}

TEST(Guids, TextFormAndByteOrder) {
  const os::TGUID known = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  // The bytes are printed in the order they are stored; the first three groups are not swapped.
  EXPECT_EQ(os::GuidToString(known), "{00112233-4455-6677-8899-AABBCCDDEEFF}");

  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    std::string text = os::GuidToString(os::CreateGuid());
    // 32 hex digits, 4 hyphens and 2 braces.
    ASSERT_EQ(text.size(), 38u);
    EXPECT_EQ(text[14], '-');
    // The brace, 8 digits, a hyphen, 4 digits and a hyphen fill places 0 to 14, so the version
    // digit is at 15.
    EXPECT_EQ(text[15], '4') << "a random GUID has version 4: " << text;
    // insert reports false for a text already in the set, so a repeated GUID fails here.
    EXPECT_TRUE(seen.insert(text).second);
  }
}

}  // namespace
