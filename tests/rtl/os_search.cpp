// Directory search: wildcards, the attribute mask, attributes and DOS times.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>

#include "os_scratch.h"

namespace {

// Each test starts from a fresh scratch folder seeded with four files and a subfolder, runs
// os::TFileSearch on it and checks the records that come back. Find gathers the records into a map
// keyed by name, so the order in which the file system lists items does not matter, and Names
// flattens that map into one string to compare. The expected lists name the seeded items outright,
// so an item added to SetUp changes them and the count of seven.
class Search : public ScratchTest {
 protected:
  void SetUp() override {
    // Must come first: it sets FDir, from which Path builds the names below.
    ScratchTest::SetUp();
    WriteBytes(Path("a.txt"), "abc");
    WriteBytes(Path("ro.txt"), "r");
    WriteBytes(Path("b.dat"), "");
    WriteBytes(Path(".hid"), "h");
    ASSERT_TRUE(os::CreateDir(Path("sub")));
    // Set after the contents are written, since a read-only file would refuse the write.
    ASSERT_TRUE(os::FileSetAttr(Path("ro.txt"), os::faReadOnly | os::faArchive));
    ASSERT_TRUE(os::FileSetAttr(Path(".hid"), os::faHidden));  // the name does it on POSIX
  }

  // A name returned twice would collapse into one entry; no match gives an empty map.
  std::map<std::string, os::TSearchRec> Find(const std::string& wildcard, uint32_t mask) {
    std::map<std::string, os::TSearchRec> found;
    os::TFileSearch search(FDir + os::PathDelim + wildcard, mask);
    os::TSearchRec rec;
    while (search.Next(rec)) found[rec.Name] = rec;
    return found;
  }

  // Map order is byte order, and a space follows the last name too, hence the trailing space in
  // the expected strings.
  static std::string Names(const std::map<std::string, os::TSearchRec>& found) {
    std::string names;
    for (const auto& item : found) names += item.first + " ";
    return names;
  }
};

TEST_F(Search, AttributeMaskLeavesOutWhatItDoesNotName) {
  struct Case {
    uint32_t mask;
    const char* names;
  };
  // Plain files come back whatever the mask, read-only ones included; hidden items and folders
  // need their own bit.
  const Case cases[] = {
      {os::faAnyFile, ". .. .hid a.txt b.dat ro.txt sub "},
      {os::faArchive, "a.txt b.dat ro.txt "},
      {os::faReadOnly, "a.txt b.dat ro.txt "},
      {os::faArchive | os::faHidden, ".hid a.txt b.dat ro.txt "},
      {os::faDirectory, ". .. a.txt b.dat ro.txt sub "},
  };
  for (const Case& c : cases) EXPECT_EQ(Names(Find("*.*", c.mask)), c.names) << "mask " << c.mask;
}

TEST_F(Search, Wildcards) {
  struct Case {
    const char* wildcard;
    const char* names;
  };
  const Case cases[] = {
      {"*", ". .. .hid a.txt b.dat ro.txt sub "},
      {"*.txt", "a.txt ro.txt "},
      {"?.txt", "a.txt "},
      {"a.txt", "a.txt "},  // no wildcard: that one item
      {"sub", "sub "},
      {"missing", ""},
      {"*.none", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Names(Find(c.wildcard, os::faAnyFile)), c.names) << c.wildcard;
}

TEST_F(Search, AttributesAndSizes) {
  auto found = Find("*.*", os::faAnyFile);
  // Checked before the lookups below, because operator[] would add an empty record for a missing
  // name.
  ASSERT_EQ(found.size(), 7u);
  const uint32_t kind = os::faDirectory | os::faArchive | os::faHidden | os::faReadOnly;
  EXPECT_EQ(found["a.txt"].Attr & kind, os::faArchive);
  EXPECT_EQ(found["a.txt"].Size, 3);
  EXPECT_EQ(found["ro.txt"].Attr & kind, os::faArchive | os::faReadOnly);
  EXPECT_EQ(found[".hid"].Attr & os::faHidden, os::faHidden);
  EXPECT_EQ(found["sub"].Attr & kind, os::faDirectory);
  EXPECT_EQ(found["."].Attr & (os::faDirectory | os::faHidden), os::faDirectory);
  EXPECT_EQ(found[".."].Attr & (os::faDirectory | os::faHidden), os::faDirectory);
}

TEST_F(Search, LastWriteTimeIsLocalDosTime) {
#if defined(_WIN32)
  // The C run-time misreads a POSIX-style TZ that Wine passes on; without
  // it, mktime uses the system's zone as FileTimeToLocalFileTime does.
  _putenv_s("TZ", "");
  _tzset();
#endif
  struct std::tm local = {};
  local.tm_year = 2021 - 1900;
  local.tm_mon = 3 - 1;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 9;  // DOS keeps two-second steps
  // Leaves it to mktime to decide whether daylight saving applies on that date.
  local.tm_isdst = -1;
  auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
  std::filesystem::last_write_time(Path("a.txt"),
                                   std::filesystem::file_time_type::clock::from_sys(when));
  const uint32_t date = (2021 - 1980) << 9 | 3 << 5 | 4;
  // Seconds are halved, so 9 is kept as 4 and reads back as 8; the word is 0x28C4, below a date
  // word of 0x5264.
  const uint32_t time = 5 << 11 | 6 << 5 | 9 / 2;
  EXPECT_EQ(Find("a.txt", os::faAnyFile)["a.txt"].Time, date << 16 | time);
}

TEST_F(Search, MissingFolderFindsNothing) {
  os::TFileSearch search(Path("missing") + os::PathDelim + "*.*", os::faAnyFile);
  os::TSearchRec rec;
  EXPECT_FALSE(search.Next(rec));
  // A search that found nothing must go on saying so when asked again.
  EXPECT_FALSE(search.Next(rec));
}

}  // namespace
