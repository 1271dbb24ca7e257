// ovrazip list --long: the entries as a labelled table for people.
#include <cstdio>
#include <string>

#include "OvraZip/tool/ToolSupport.h"

namespace tool {

namespace {

std::string HumanSize(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    return text;
  }
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

// How much smaller the packed data is, as people read a ratio.
std::string Saved(uint64_t size, uint64_t packed) {
  if (size == 0) return "-";
  const double saved =
      100.0 * (static_cast<double>(size) - static_cast<double>(packed)) / static_cast<double>(size);
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", saved);
  return text;
}

std::string MethodName(uint16_t method) {
  switch (method) {
    case 0:
      return "stored";
    case 8:
      return "deflate";
    case 9:
      return "deflate64";
    case 12:
      return "bzip2";
    case 14:
      return "lzma";
    case 93:
      return "zstd";
    case 95:
      return "xz";
    case 99:
      return "aes";
    default:
      return "method " + std::to_string(method);
  }
}

void Row(const std::string& size, const std::string& packed, const std::string& ratio,
         const std::string& method, const std::string& modified, const std::string& crc,
         const std::string& name) {
  std::printf("%10s  %10s  %5s  %-9s  %-19s  %-8s  %s\n", size.c_str(), packed.c_str(),
              ratio.c_str(), method.c_str(), modified.c_str(), crc.c_str(), name.c_str());
}

}  // namespace

void PrintLongListing(TOvraZip& zip, const std::string& archive) {
  std::printf("Archive: %s\n", EscapeName(archive).c_str());
  Row("Size", "Packed", "Saved", "Method", "Modified", "CRC-32", "Name");
  Row("----", "------", "-----", "------", "--------", "------", "----");
  uint64_t totalSize = 0, totalPacked = 0;
  int count = 0;
  for (const TOvraZipEntriesEntry& entry : zip.Entries()) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(entry.Crc32()));
    Row(HumanSize(entry.UncompressedSize()), HumanSize(entry.CompressedSize()),
        Saved(entry.UncompressedSize(), entry.CompressedSize()),
        MethodName(entry.CompressionMethod()) + (entry.Encrypted ? "*" : ""),
        FormatDosTime(entry.LastModFileTimeDate()), crc, EscapeName(entry.FileName()));
    totalSize += entry.UncompressedSize();
    totalPacked += entry.CompressedSize();
    ++count;
  }
  Row("----", "------", "-----", "", "", "", "");
  Row(HumanSize(totalSize), HumanSize(totalPacked), Saved(totalSize, totalPacked), "", "", "",
      std::to_string(count) + (count == 1 ? " entry" : " entries"));
  const rtl::TStringList& comment = zip.Comment();
  if (comment.Count() > 0) {
    std::puts("\nComment:");
    for (const std::string& line : comment.Lines()) std::printf("  %s\n", EscapeName(line).c_str());
  }
}

}  // namespace tool
