// The writers on fuzzed archives: a few operations (add, replace, remove in
// each save method, comment, extract), each ending in a clear error that
// left the archive as it was or in an archive that opens with every entry
// that read before intact (see WriteSession.h).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/WriteSession.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/fuzz-write-XXXXXX";
    const char* made = mkdtemp(name);
    if (made == nullptr) std::abort();
    return std::string(made);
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
