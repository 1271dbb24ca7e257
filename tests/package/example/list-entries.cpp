// Lists an archive's entries, one "NAME SIZE" line each.
#include <cstdio>
#include <exception>

#include "OvraZip/OvraZip.h"

// Exit codes for scripts: 0 when listed, 1 when the file is no archive or an exception was thrown,
// 2 for wrong usage.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: list-entries ARCHIVE\n");
    return 2;
  }
  try {
    ovrazip::TOvraZip zip(nullptr);
    zip.OpenReadOnly(argv[1]);
    // OpenReadOnly can return without an archive having been found, so this is asked before
    // listing.
    if (!zip.IsZipFile()) {
      std::fprintf(stderr, "not a ZIP archive: %s\n", argv[1]);
      return 1;
    }
    for (const ovrazip::TOvraZipEntriesEntry& entry : zip.EntryList())
      std::printf("%s %llu\n", entry.FileName().c_str(),
                  static_cast<unsigned long long>(entry.UncompressedSize()));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
