// tessaly-fix --salvage: one row per map on standard output, each lost entry
// and the summary on standard error.
#include "app/SalvageCommand.h"

#include "rtl/Os.h"

#include <cstdio>

#include "app/Salvage.h"

namespace tessaly {

using namespace ovrazip;

namespace {

void Print(FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
}

}  // namespace

int SalvageMaps(const std::vector<std::string>& maps, bool force) {
  int counts[3] = {0, 0, 0};  // by verdict
  for (const std::string& map : maps) {
    const TMapSalvage outcome = SalvageMap(map, force);
    for (const std::string& note : outcome.Notes) Print(stderr, "tessaly-fix: " + note);
    Print(stdout, SalvageRow(map, outcome));
    ++counts[static_cast<int>(outcome.Verdict)];
  }
  if (maps.size() > 1)
    std::fprintf(stderr, "tessaly-fix: %d salvaged, %d skipped, %d failed\n", counts[0], counts[1],
                 counts[2]);
  return counts[static_cast<int>(TSalvageVerdict::Failed)] > 0 ? 1 : 0;
}

std::string WithSalvageHint(const std::string& mapPath, const std::string& detail) {
  // A pipe or device named like a map is never read: its reader could wait
  // for ever.
  if (rtl::os::IsSpecialFile(mapPath) || !MapCanBeSalvaged(mapPath)) return detail;
  return detail + "; tessaly-fix --salvage recovers its intact entries";
}

}  // namespace tessaly
