// The writers' fuzz session, shared by fuzz_write and the test that runs
// the kept inputs again: input = a count and that many operation bytes,
// then an archive. Each operation (add, replace, remove in each save
// method, replacing one entry's data, comment, extract) must end in an
// rtl::Exception with a message that left the archive's bytes as they were,
// or in an archive a second component opens with every entry that read
// before still reading the same.
// Check(false) reports a broken rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "tests/support/Component.h"
#include "tests/support/Scratch.h"
#include "tests/support/ZipTestAccess.h"

namespace writesession {

using namespace ovrazip;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Opens bytes with a component of its own; false when it is no archive.
inline bool OpenBytes(TOvraZip& zip, const std::string& bytes) {
  try {
    zip.OpenArchiveStream(testsupport::MemoryStreamOf(bytes));
  } catch (const rtl::Exception&) {
    return false;
  }
  return zip.IsZipFile();
}

inline bool Opens(const std::string& bytes) {
  TOvraZip zip(nullptr);
  return OpenBytes(zip, bytes);
}

// Names read once, with their bytes; names that are there twice are left out.
inline std::map<std::string, std::string> Readable(const std::string& bytes) {
  std::map<std::string, std::string> data;
  TOvraZip zip(nullptr);
  if (!OpenBytes(zip, bytes)) return data;
  std::map<std::string, int> seen;
  for (TOvraZipEntriesEntry& entry : zip.EntryList()) {
    if (++seen[entry.FileName()] > 1) {
      data.erase(entry.FileName());
      continue;
    }
    try {
      rtl::TMemoryStream out;
      zip.EntryList().ExtractToStream(entry, out);
      data[entry.FileName()] = out.Bytes();
    } catch (const rtl::Exception&) {
    }
  }
  for (const auto& [name, count] : seen)
    if (count > 1) data.erase(name);
  return data;
}

// Runs one session in folder (which it empties). check reports a broken
// rule; afterCheck, when given, sees every archive an operation made.
inline void Run(const uint8_t* data, size_t size, const std::string& folder,
                const std::function<void(bool, const char*)>& check,
                const std::function<void(const std::string&)>& afterCheck = nullptr) {
  if (size < 1) return;
  const size_t count = std::min<size_t>(data[0] % 4 + 1, size - 1);
  const uint8_t* ops = data + 1;
  const std::string archive(reinterpret_cast<const char*>(data + 1 + count), size - 1 - count);
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder);
  const std::string path = folder + "/a.zip";
  WriteBytes(path, archive);
  if (!Opens(archive)) return;

  for (size_t i = 0; i < count; ++i) {
    const uint8_t op = ops[i];
    const std::string before = ReadBytes(path);
    const auto readable = Readable(before);
    std::string removed, added;
    const std::string addedData = "added by operation " + std::to_string(i);
    bool changes = true;
    // An end record more than 256 bytes before the end of a small archive
    // is beyond where the component looks (it reads such archives by their
    // local headers, when they begin with one).
    bool farEnd = false;
    try {
      TOvraZip zip(nullptr);
      zip.OpenArchiveFile(path);
      if (!zip.IsZipFile()) return;
      farEnd = TZipTestAccess::EndRecord(zip).ZipFileCommentLength > 256;
      zip.SetSaveMethod((op >> 3) % 2 ? RebuildAll : FastSave);
      zip.SetUseTempFiles((op >> 4) % 2 != 0);
      zip.SetStoreFolders((op >> 5) % 2 != 0);
      const int entries = zip.EntryList().Count();
      rtl::TMemoryStream source;
      source.WriteString(addedData);
      source.SetPosition(0);
      switch (op % 5) {
        case 0:
          added = zip.EntryList()
                      .AddStreamEntry("new/" + std::to_string(i) + ".txt", 0x20, 45000.5, source)
                      ->FileName();
          break;
        case 1:
          if (entries == 0) continue;
          zip.SetStoreFolders(false);
          if ((op >> 6) % 2 != 0) {
            // Only the data replaced; every other record is copied raw.
            added = zip.EntryList().GetEntry(0)->FileName();
            zip.ReplaceEntryData(0, source);
            break;
          }
          // Stored under the name's archive form, which for a name read
          // from a damaged archive need not be the name itself.
          added =
              zip.EntryList()
                  .AddStreamEntry(zip.EntryList().GetEntry(0)->FileName(), 0x20, 45000.5, source)
                  ->FileName();
          break;
        case 2:
          if (entries == 0) continue;
          removed = zip.EntryList().GetEntry((op >> 6) % entries)->FileName();
          zip.EntryList().RemoveEntry((op >> 6) % entries);
          break;
        case 3:
          zip.SetCommentText("comment " + std::to_string(op));
          break;
        default:
          changes = false;
          zip.SetOverwriteAction(oaOverwrite);
          zip.SelectMatching("*");
          zip.ExtractSelectedTo(folder + "/out");
          break;
      }
      zip.CloseArchive();
    } catch (const rtl::Exception& e) {
      check(!e.Message().empty(), "an error without a message");
      check(ReadBytes(path) == before, "an error that changed the archive");
      continue;
    }
    fs::remove_all(folder + "/out", ec);
    const std::string after = ReadBytes(path);
    if (!changes) {
      check(after == before, "an extraction that changed the archive");
      continue;
    }
    if (farEnd && !Opens(after)) continue;
    check(Opens(after), "a result that does not open");
    const auto now = Readable(after);
    for (const auto& [name, bytes] : readable) {
      if (name == removed || name == added) continue;
      const auto found = now.find(name);
      check(found != now.end() && found->second == bytes, "an entry lost or changed");
    }
    if (!added.empty() && now.count(added) != 0)
      check(now.at(added) == addedData, "the added entry reads wrong");
    if (afterCheck) afterCheck(path);
  }
}

}  // namespace writesession
