// ovrazip list --long: the entries as a labelled table for people.
#include <cstdio>
#include <string>

#include "tool/ToolSupport.h"

namespace tool {

namespace {

// Below 1024 the count is exact; above, it is divided by 1024 until it is under 1024 or the units
// run out. 1536 gives "1.5 KiB", and 2048 TiB stays "2048.0 TiB".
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
  // An empty entry has no ratio, and the division below would be by zero.
  if (size == 0) return "-";
  // Both sizes become double before the subtraction, since packed data can be the larger and
  // uint64_t would wrap: 1000 packed to 250 gives "75%", 100 packed to 112 gives "-12%".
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

// An entry's Unix mode as ls shows it, "-rwxr-xr-x"; empty when it has none.
std::string ModeText(uint32_t mode) {
  if (mode == 0) return std::string();
  static const struct {
    uint32_t Type;
    char Letter;
  } kTypes[] = {{0100000, '-'}, {0040000, 'd'}, {0120000, 'l'}, {0010000, 'p'},
                {0020000, 'c'}, {0060000, 'b'}, {0140000, 's'}};
  // Starts with all nine permissions granted; the bit loop strikes out the missing ones. 0100755
  // takes '-' for its type and loses places 5 and 8, giving "-rwxr-xr-x". A type not in the table
  // keeps the '?'.
  std::string text = "?rwxrwxrwx";
  for (const auto& type : kTypes)
    if ((mode & 0170000) == type.Type) text[0] = type.Letter;
  for (int bit = 0; bit < 9; ++bit)
    if ((mode & (0400u >> bit)) == 0) text[1 + bit] = '-';
  // setuid, setgid and sticky show in the execute places, as ls shows them.
  static const struct {
    uint32_t Bit;
    size_t At;
    char WithExecute, Without;
  } kSpecial[] = {{04000, 3, 's', 'S'}, {02000, 6, 's', 'S'}, {01000, 9, 't', 'T'}};
  // Has to follow the permission loop, because it looks at whether the execute place was struck
  // out: 0104755 gives "-rwsr-xr-x", 0104644 gives "-rwSr--r--".
  for (const auto& special : kSpecial)
    if ((mode & special.Bit) != 0)
      text[special.At] = text[special.At] == '-' ? special.Without : special.WithExecute;
  return text;
}

void Row(const std::string& size, const std::string& packed, const std::string& ratio,
         const std::string& method, const std::string& modified, const std::string& crc,
         const std::string& mode, const std::string& name) {
  // The widths pad but never cut, so an overlong value pushes the rest of its row to the right.
  // The name comes last and needs no padding.
  std::printf("%10s  %10s  %5s  %-9s  %-19s  %-8s  %-10s  %s\n", size.c_str(), packed.c_str(),
              ratio.c_str(), method.c_str(), modified.c_str(), crc.c_str(), mode.c_str(),
              name.c_str());
}

}  // namespace

// Expects zip to have its archive open already. The caller, RunList, flushes stdout afterwards and
// turns a failure there into the exit status.
void PrintLongListing(TOvraZip& zip, const std::string& archive) {
  std::printf("Archive: %s\n", EscapeName(archive).c_str());
  Row("Size", "Packed", "Saved", "Method", "Modified", "CRC-32", "Mode", "Name");
  Row("----", "------", "-----", "------", "--------", "------", "----", "----");
  uint64_t totalSize = 0, totalPacked = 0;
  int count = 0;
  for (const TOvraZipEntriesEntry& entry : zip.EntryList()) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08lx", static_cast<unsigned long>(entry.Crc32()));
    // A star after the method marks an encrypted entry, as in "deflate*".
    Row(HumanSize(entry.UncompressedSize()), HumanSize(entry.CompressedSize()),
        Saved(entry.UncompressedSize(), entry.CompressedSize()),
        MethodName(entry.CompressionMethod()) + (entry.Encrypted ? "*" : ""),
        FormatDosTime(entry.LastModFileTimeDate()), crc, ModeText(entry.UnixMode()),
        EscapeName(entry.FileName()) + (entry.IsZip64() ? "  (ZIP64)" : ""));
    // Summed in bytes, so the bottom ratio weighs entries by size: 100 packed to 50 and 900 packed
    // to 90 show 86%, not the mean of 50% and 90%.
    totalSize += entry.UncompressedSize();
    totalPacked += entry.CompressedSize();
    ++count;
  }
  Row("----", "------", "-----", "", "", "", "", "");
  Row(HumanSize(totalSize), HumanSize(totalPacked), Saved(totalSize, totalPacked), "", "", "", "",
      std::to_string(count) + (count == 1 ? " entry" : " entries"));
  const rtl::TStringList& comment = zip.Comment();
  if (comment.Count() > 0) {
    std::puts("\nComment:");
    for (const std::string& line : comment.Lines()) std::printf("  %s\n", EscapeName(line).c_str());
  }
}

}  // namespace tool
