// The writers on fuzzed archives: a few operations (add, replace, remove in
// each save method, comment, extract), each ending in a clear error that
// left the archive as it was or in an archive that opens with every entry
// that read before intact (see WriteSession.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/WriteSession.h"

namespace {

// A folder of the run's own: FUZZ_SCRATCH when set (scripts/fuzz.sh sets
// it and removes it afterwards), else a new one in /tmp, removed at exit.
char gFolder[] = "/tmp/fuzz-write-XXXXXX";

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
}

const std::string& Folder() {
  static const std::string folder = [] {
    if (const char* scratch = std::getenv("FUZZ_SCRATCH")) {
      std::error_code ec;
      std::filesystem::create_directories(scratch, ec);
      return std::string(scratch);
    }
    if (mkdtemp(gFolder) == nullptr) std::abort();
    std::atexit(RemoveFolder);
    return std::string(gFolder);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writesession::Run(data, size, Folder() + "/s", [](bool ok, const char* rule) {
    if (ok) return;
    std::fprintf(stderr, "broken: %s\n", rule);
    std::abort();
  });
  return 0;
}
