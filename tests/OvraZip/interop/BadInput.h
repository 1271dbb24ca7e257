// Helpers of the bad-input tests: read a whole archive from bytes the way a
// caller would, and extract into a private folder whose surroundings are
// checked afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/Scratch.h"

namespace ziptest {

// What reading an archive gave: per entry its stored name, its central
// header's size and crc, and the bytes ExtractToStream produced (none when
// it raised).
struct ReadResult {
  bool opened = false;  // IsZipFile after opening
  struct Item {
    std::string name;
    uint32_t size = 0, crc = 0;
    std::optional<std::string> data;
  };
  std::vector<Item> items;
};

// Opens bytes from a memory stream, lists every entry (names, FileNames,
// Comment) and extracts each to memory. Every error must be an rtl::Exception
// with a message, and a raising ExtractToStream must leave its target empty;
// a gtest failure names label otherwise.
ReadResult ReadAll(const std::string& bytes, const std::string& label);

// A folder tree root/a/b/out; the target is out. Removed with its contents.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  std::string Target() const { return FOut.string(); }
  // Fails the test when anything below root lies outside the target.
  void ExpectNothingOutside(const std::string& label) const;
  // The files below the target with their bytes, paths relative to it.
  std::vector<std::pair<std::string, std::string>> Files() const;

 private:
  testsupport::TScratchFolder FRoot;
  std::filesystem::path FOut;
};

// Opens bytes, marks every entry and extracts into tree with oaOverwrite.
// Returns the error message, or nothing when the extraction went through.
std::optional<std::string> ExtractAllTo(const std::string& bytes, const TempTree& tree,
                                        const std::string& label);

}  // namespace ziptest
