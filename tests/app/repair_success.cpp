// Repairs that succeed: every entry of the map survives with its bytes, and
// Document.xml loses exactly its first DocumentPath value.
#include <gtest/gtest.h>

#include <random>

#include "app/Repair.h"
#include "rtl/Os.h"
#include "tests/app/repair_support.h"

using namespace tessaly;

using namespace repairtest;

namespace {

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// A document of several lines (CR LF, lone LF, lone CR), UTF-8 text and a
// second DocumentPath that must keep its value.
const std::string Head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"
    "<?xml-client name=\"MindManager\"?>\n"
    "<ap:Map><ap:Topic><ap:Text PlainText=\"Zeile eins\r\nZeile \xC3\xA4 \xE6\x97\xA5\xE6\x9C\xAC\r"
    "\"/></ap:Topic>\n"
    "<ap:DocumentPath Dirty=\"0000000000000001\" DocumentPath=\"";
const std::string Tail =
    "\"/>\r\n<ap:Other DocumentPath=\"keep me\"/> documentpath=\"x\" DocumentPath "
    "=\"y\"\n</ap:Map>";
const std::string Value = "\\\\HOST\\E\\Maps\\~$Kl\xC3\xA4ne \xE8\xAE\xB0\xE5\xBD\x95.mmap.~$save";

struct TMapCase {
  const char* Label;
  bool ThroughComponent;  // else written byte by byte
  std::string Document;
  std::string Expected;  // Document.xml after the repair
};

std::vector<TFixtureEntry> MapEntries(const std::string& document) {
  return {
      {"xsd/", "", 0, 0, 0},  // a folder entry without the folder attribute
      {"xsd/MindManagerApplication.xsd", std::string(3000, 'x') + "<xs:schema/>"},
      {"Document.xml", document},
      {"bin/", "", 0, 0, 0x10},
      {"bin/data", RandomBytes(5000, 1)},  // no "." anywhere in the path
      {"bin/sub/deeper/image.png", RandomBytes(300000, 2), 0},
      {"bin/sub/deeper/notes.txt", std::string(100000, 'n')},
      {"LICENSE", "no dot at the top", 0},
      {"empty.bin", "", 8},
      {"Preview.png", RandomBytes(70000, 3)},
  };
}

const TMapCase MapCases[] = {
    {"bytes", false, Head + Value + Tail, Head + Tail},
    {"component", true, Head + Value + Tail, Head + Tail},
    {"empty_value", false, Head + Tail, Head + Tail},
    {"value_at_the_very_end", false, "DocumentPath=\"v\"", "DocumentPath=\"\""},
};

void PrintTo(const TMapCase& c, std::ostream* os) { *os << c.Label; }

class RepairMaps : public ::testing::TestWithParam<TMapCase> {};

void WriteMap(const TMapCase& c, const std::string& path) {
  if (c.ThroughComponent)
    WriteComponentZip(path, MapEntries(c.Document), "23.2.209");
  else
    WriteBytes(path, FixtureZip(MapEntries(c.Document), "23.2.209"));
}

TEST_P(RepairMaps, KeepEveryEntryAndEmptyTheFirstValue) {
  const TMapCase& c = GetParam();
  const std::string map = ScratchFolder() + rtl::os::PathDelim + "map.mmap";
  const std::string backup = map + ".bak";
  WriteMap(c, map);
  const std::string originalBytes = ReadBytes(map);
  const TArchiveContents original = ReadArchive(map);
  ASSERT_EQ(original.Files.at("Document.xml"), c.Document);
  const auto leftoversBefore = WorkLeftovers();

  const TRepairOutcome outcome = RepairMapFile(map);
  ASSERT_TRUE(outcome.Success) << outcome.Message;
  EXPECT_EQ(outcome.Message, "Fix map file success\r\nBackup file name is " + backup);
  EXPECT_EQ(ReadBytes(backup), originalBytes);
  EXPECT_TRUE(NewLeftovers(leftoversBefore).empty());

  TArchiveContents expected = original;
  expected.Files["Document.xml"] = c.Expected;
  const TArchiveContents repaired = ReadArchive(map);
  EXPECT_EQ(repaired.Files, expected.Files);
  for (const std::string& folder : original.Folders) EXPECT_EQ(repaired.Folders.count(folder), 1u);
  EXPECT_EQ(repaired.CommentText, original.CommentText);  // byte for byte, no line end added
  EXPECT_FALSE(original.CommentText.empty());

  // Nothing of the run stays beside the map but its backup.
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap", "map.mmap.bak"}));

  // A second run finds nothing to fix: the window's run repacks the map and
  // keeps the original in the backup; the batch run leaves both as they are.
  const TRepairOutcome again = RepairMapFile(map);
  ASSERT_TRUE(again.Success) << again.Message;
  EXPECT_EQ(again.Message, outcome.Message);
  EXPECT_EQ(ReadBytes(backup), originalBytes);
  EXPECT_EQ(ReadArchive(map).Files, expected.Files);
  const std::string repairedBytes = ReadBytes(map);
  TRepairOptions batch;
  batch.SkipWhenFixed = true;
  const TRepairOutcome skipped = RepairMapFile(map, batch);
  EXPECT_EQ(skipped.Status, TRepairStatus::Skipped);
  EXPECT_EQ(skipped.Detail, "no fix needed");
  EXPECT_EQ(ReadBytes(map), repairedBytes);
  EXPECT_EQ(ReadBytes(backup), originalBytes);
  EXPECT_EQ(FolderNames(map), (std::set<std::string>{"map.mmap", "map.mmap.bak"}));
  EXPECT_TRUE(NewLeftovers(leftoversBefore).empty());
}

INSTANTIATE_TEST_SUITE_P(Made, RepairMaps, ::testing::ValuesIn(MapCases),
                         [](const auto& instance) { return std::string(instance.param.Label); });

}  // namespace
