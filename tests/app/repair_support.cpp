/*
 * Builds archives for the repair tests, reads them back and watches what a repair leaves on disk.
 * FixtureZip returns archive bytes whose header fields a test can falsify, and WriteComponentZip
 * sends similar entries through TOvraZip into a file. ReadArchive opens either kind by path, so
 * FixtureZip's bytes must first go through WriteBytes. NewLeftovers compares against a
 * WorkLeftovers set that the caller takes before the code under test runs.
 */
#include "tests/app/repair_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "OvraZip/OvraZip.h"
#include "rtl/DateTime.h"
#include "rtl/Os.h"
#include "tests/support/ZipBuilder.h"

using namespace ovrazip;

namespace repairtest {

const std::string FailureText = "Invalidate map file or file does not need fix";

namespace {

// DOS date and time, date in the high half: 44 years after 1980, month 5, day 17, at 10:00:00,
// which makes 0x58B15000. Being fixed, it keeps the clock out of the fixture bytes.
const uint32_t FixtureTimeDate = (uint32_t{(2024 - 1980) << 9 | 5 << 5 | 17} << 16) | (10 << 11);

}  // namespace

std::string FixtureZip(const std::vector<TFixtureEntry>& entries, const std::string& comment) {
  std::vector<zipbuilder::TEntry> records;
  for (const TFixtureEntry& e : entries) {
    zipbuilder::TEntry r = e.Method == 8 ? zipbuilder::Deflated(e.Name, e.Data, 9)
                                         : zipbuilder::Stored(e.Name, e.Data);
    r.Method = e.Method;
    r.Flags = e.Flags;
    r.TimeDate = FixtureTimeDate;
    r.ExternalAttributes = e.ExternalAttributes;
    r.Crc32 = e.Crc32;
    // Replaces the packed bytes only when the test gave some; otherwise those made by Deflated or
    // Stored above remain.
    if (e.Packed) r.Packed = *e.Packed;
    records.push_back(std::move(r));
  }
  return zipbuilder::Build(std::move(records), comment).Bytes;
}

void WriteComponentZip(const std::string& path, const std::vector<TFixtureEntry>& entries,
                       const std::string& commentLine) {
  {
    // The inner scope destroys the stream and the first writer before the same path is opened
    // again below.
    rtl::TFileStream empty(path, rtl::fmCreate);
    TOvraZip writer(nullptr);
    writer.WriteEmptyArchive(empty);
  }
  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(path);
  for (const TFixtureEntry& e : entries) {
    // The empty check comes first because back() on an empty string is undefined.
    if (!e.Name.empty() && e.Name.back() == '/') continue;
    rtl::TMemoryStream source;
    source.WriteString(e.Data);
    source.SetPosition(0);
    zip.EntryList().AddStreamEntry(ToLocalName(e.Name), 0x20, rtl::Now(), source);
  }
  rtl::TStringList comment;
  comment.Add(commentLine);
  zip.SetComment(comment);
  zip.CloseArchive();
}

TArchiveContents ReadArchive(const std::string& path) {
  TOvraZip zip(nullptr);
  zip.OpenArchiveFile(path);
  if (!zip.IsZipFile()) throw std::runtime_error("no archive: " + path);
  TArchiveContents contents;
  TOvraZipEntries& list = zip.EntryList();
  for (int i = 0; i < list.Count(); ++i) {
    TOvraZipEntriesEntry& entry = *list.GetEntry(i);
    const std::string& name = entry.CentralHeader.FileName;
    if (entry.FolderEntry || name.back() == '/') {
      contents.Folders.insert(name);
      continue;
    }
    rtl::TMemoryStream bytes;
    list.ExtractToStream(entry, bytes);
    // If two entries share a name, the later one replaces the earlier here.
    contents.Files[name] = bytes.Bytes();
  }
  contents.CommentText = zip.CommentText();
  return contents;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // With the error code, a failed query gives false instead of an exception.
  return std::filesystem::exists(path, ec);
}

std::set<std::string> WorkLeftovers() {
  std::set<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, the iterator is at its end at once and the set stays empty.
  for (const auto& item : std::filesystem::directory_iterator(rtl::os::GetTempPath(), ec)) {
    const std::string name = item.path().filename().string();
    if (name.rfind("AW_", 0) == 0) names.insert(name);
  }
  return names;
}

std::set<std::string> NewLeftovers(const std::set<std::string>& before) {
  std::set<std::string> added;
  for (const std::string& name : WorkLeftovers())
    if (before.count(name) == 0) added.insert(name);
  // Other tests may make short-lived work folders in a shared temporary
  // folder (Wine's), one after another: what is ours stays, what is theirs
  // goes away, also while they make new ones.
  for (int attempt = 0; attempt < 20 && !added.empty(); ++attempt) {
    // At most 20 rounds of 100 ms, so a name that stays costs about two seconds. Names are only
    // taken out of added; one that first appears during the wait is not reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::set<std::string> now = WorkLeftovers();
    for (auto name = added.begin(); name != added.end();)
      name = now.count(*name) != 0 ? std::next(name) : added.erase(name);
  }
  return added;
}

std::set<std::string> FolderNames(const std::string& path) {
  std::set<std::string> names;
  for (const auto& item :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    names.insert(item.path().filename().string());
  return names;
}

std::string ScratchFolder() {
  // Call this only while a test runs, as there is no current test info otherwise.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have slashes in their names: "All/Repair.Works/3" becomes the single
  // folder "All_Repair.Works_3".
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  const std::filesystem::path folder = std::filesystem::path(REPAIR_SCRATCH_DIR) / name;
  // A second call in the same test empties the folder again.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

}  // namespace repairtest
