/*
 * Builds archives of stored entries and finds an entry again by walking the central directory from
 * the end record, so the reader does not depend on the component under test.
 */
#include "tests/app/windows/MapFile.h"

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include "tests/support/Scratch.h"
#include "tests/support/ZipBuilder.h"

namespace maptest {

using zipbuilder::Get16;
using zipbuilder::Get32;

void WriteStoredZip(const std::string& path, const TEntries& entries) {
  std::vector<zipbuilder::TEntry> stored;
  for (const auto& [name, data] : entries) {
    stored.push_back(zipbuilder::Stored(name, data));
    stored.back().TimeDate = 0x58210000;  // 2024-01-01 00:00
  }
  std::ofstream out(path, std::ios::binary);
  out << zipbuilder::Build(std::move(stored)).Bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::optional<std::string> ReadZipEntry(const std::string& path, const std::string& name) {
  const std::string zip = testsupport::ReadBytes(path);
  // 22 bytes is an end record without a comment.
  if (zip.size() < 22) return std::nullopt;
  const size_t end = zip.rfind(std::string("PK\5\6", 4));
  if (end == std::string::npos) return std::nullopt;
  size_t at = Get32(zip, end + 16);
  for (uint32_t i = 0, count = Get16(zip, end + 10); i < count; ++i) {
    if (Get32(zip, at) != 0x02014b50) return std::nullopt;
    const uint32_t method = Get16(zip, at + 10);
    const uint32_t packedSize = Get32(zip, at + 20);
    const uint32_t nameLength = Get16(zip, at + 28);
    // Name, extra field and comment follow the 46 fixed bytes; "Document.xml" with neither of the
    // others makes a 58-byte step.
    const uint32_t skip = nameLength + Get16(zip, at + 30) + Get16(zip, at + 32);
    const uint32_t local = Get32(zip, at + 42);
    if (zip.substr(at + 46, nameLength) == name) {
      // The local header has its own name and extra lengths, which can differ from the
      // directory's, so the data offset is computed from these.
      const size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
      const std::string packed = zip.substr(data, packedSize);
      return method == 0 ? packed : zipbuilder::RawInflate(packed);
    }
    at += 46 + skip;
  }
  return std::nullopt;
}

}  // namespace maptest
