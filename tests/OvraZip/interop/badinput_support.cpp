/*
 * Reads or extracts a possibly broken archive given as bytes and turns the outcome into values a
 * test can compare. ReadAll and ExtractAllTo each open a fresh component over a memory stream and
 * run opening and extraction through Guarded, which returns an rtl::Exception as its message and
 * makes a foreign exception a gtest failure. ReadAll extracts to memory, ExtractAllTo into a
 * TempTree, whose checks then walk the disk and have to run while the tree lives.
 */
#include <gtest/gtest.h>

#include <memory>

#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "tests/OvraZip/interop/BadInput.h"
#include "tests/support/Component.h"

using namespace ovrazip;

namespace fs = std::filesystem;

namespace ziptest {

namespace {

using testsupport::MemoryStreamOf;

// Runs step; an rtl::Exception must carry a message, anything else fails.
template <typename F>
std::optional<std::string> Guarded(const std::string& label, const char* what, F step) {
  try {
    step();
    return std::nullopt;
  } catch (const rtl::Exception& e) {
    EXPECT_FALSE(e.Message().empty()) << label << ": " << what << " raised without a message";
    return e.Message().empty() ? std::string("(empty)") : e.Message();
  } catch (const std::exception& e) {
    ADD_FAILURE() << label << ": " << what << " raised a non-rtl exception: " << e.what();
  } catch (...) {
    ADD_FAILURE() << label << ": " << what << " raised something that is no exception";
  }
  // Only foreign exceptions get here; the test has failed by then, and callers still see an error.
  return std::string("(foreign)");
}

}  // namespace

ReadResult ReadAll(const std::string& bytes, const std::string& label) {
  ReadResult result;
  TOvraZip zip(nullptr);
  // A returned message means the call raised, so the result goes back unopened and without items.
  if (Guarded(label, "OpenArchiveStream", [&] { zip.OpenArchiveStream(MemoryStreamOf(bytes)); }))
    return result;
  result.opened = zip.IsZipFile();
  if (!result.opened) return result;
  // The values are dropped: an rtl error is accepted here, and Guarded fails the test on a foreign
  // one or an empty message.
  Guarded(label, "FileNames", [&] { zip.FileNames(); });
  Guarded(label, "Comment", [&] { zip.Comment(); });
  for (int i = 0; i < zip.EntryList().Count(); ++i) {
    TOvraZipEntriesEntry* entry = zip.EntryList().GetEntry(i);
    ReadResult::Item item;
    item.name = entry->CentralHeader.FileName;
    item.size = entry->CentralHeader.UncompressedSize;
    item.crc = entry->CentralHeader.Crc32;
    rtl::TMemoryStream target;
    if (!Guarded(label, "ExtractToStream",
                 [&] { zip.EntryList().ExtractToStream(*entry, target); })) {
      item.data = target.Bytes();
    } else {
      EXPECT_EQ(target.Size(), 0) << label << ": a failed extraction of " << item.name
                                  << " wrote to its target";
    }
    // Failed entries are kept too, so indexes match the entry list.
    result.items.push_back(std::move(item));
  }
  return result;
}

// The target lies three levels down, so a name that climbs one to three steps still lands under
// root, where ExpectNothingOutside finds it.
TempTree::TempTree()
    : FRoot("ovrazip-badinput-"), FOut(fs::path(FRoot.Path()) / "a" / "b" / "out") {
  fs::create_directories(FOut);
}

TempTree::~TempTree() { EXPECT_TRUE(FRoot.Remove()) << "could not remove " << FRoot.Path(); }

void TempTree::ExpectNothingOutside(const std::string& label) const {
  const fs::path root = FRoot.Path(), a = root / "a", b = a / "b";
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == a || p == b || p == FOut) continue;
    // A file at root/a/evil.txt becomes "../../evil.txt" and is reported; one in the target starts
    // with its own name.
    auto rel = p.lexically_relative(FOut);
    EXPECT_FALSE(rel.empty() || *rel.begin() == "..")
        << label << ": " << p << " was written outside the target folder";
  }
}

std::vector<std::pair<std::string, std::string>> TempTree::Files() const {
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(FOut, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file())
      files.emplace_back(it->path().lexically_relative(FOut).generic_string(),
                         testsupport::ReadBytes(it->path().string()));
  return files;
}

std::optional<std::string> ExtractAllTo(const std::string& bytes, const TempTree& tree,
                                        const std::string& label) {
  TOvraZip zip(nullptr);
  if (auto error = Guarded(label, "OpenArchiveStream",
                           [&] { zip.OpenArchiveStream(MemoryStreamOf(bytes)); }))
    return error;
  zip.SetOverwriteAction(oaOverwrite);
  return Guarded(label, "ExtractSelectedTo", [&] {
    // IsZipFile is not asked first, so bytes that open as no archive go through extraction as
    // well.
    zip.SelectMatching("*");
    zip.ExtractSelectedTo(tree.Target());
  });
}

}  // namespace ziptest
