// Shared pieces of the repair tests: small archives written byte by byte,
// archives read back through the component, and a scratch folder per test.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace repairtest {

extern const std::string FailureText;

// One entry of an archive written by WriteFixtureZip.
struct TFixtureEntry {
  TFixtureEntry(std::string name, std::string data, uint16_t method = 8, uint16_t flags = 0,
                uint32_t externalAttributes = 0x20)
      : Name(std::move(name)),
        Data(std::move(data)),
        Method(method),
        Flags(flags),
        ExternalAttributes(externalAttributes) {}
  TFixtureEntry WithCrc32(uint32_t crc) const {
    TFixtureEntry e = *this;
    e.Crc32 = crc;
    return e;
  }
  TFixtureEntry WithPacked(std::string packed) const {
    TFixtureEntry e = *this;
    e.Packed = std::move(packed);
    return e;
  }

  std::string Name;
  std::string Data;     // the unpacked bytes
  uint16_t Method = 8;  // 0 stored, 8 deflated; any other: Data stored under that method
  uint16_t Flags = 0;
  uint32_t ExternalAttributes = 0x20;
  std::optional<uint32_t> Crc32;      // in place of the real one
  std::optional<std::string> Packed;  // in place of the packed Data
};

// The bytes of a one-volume archive holding entries in this order (deflated
// at level 9).
std::string FixtureZip(const std::vector<TFixtureEntry>& entries, const std::string& comment);
// The same entries written through the component (file entries only; the
// component adds the folder levels itself).
void WriteComponentZip(const std::string& path, const std::vector<TFixtureEntry>& entries,
                       const std::string& commentLine);

struct TArchiveContents {
  std::map<std::string, std::string> Files;  // name -> unpacked bytes
  std::set<std::string> Folders;
  std::string CommentText;  // byte for byte
};
TArchiveContents ReadArchive(const std::string& path);

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// Names in the temporary folder that the repair could have left there.
std::set<std::string> WorkLeftovers();
// The names of WorkLeftovers that were not in before and stay.
std::set<std::string> NewLeftovers(const std::set<std::string>& before);

// The names in the folder that holds path.
std::set<std::string> FolderNames(const std::string& path);

// A fresh, empty folder for the running test, below the build folder.
std::string ScratchFolder();

}  // namespace repairtest
