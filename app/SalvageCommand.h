// tessaly-fix --salvage [--force] MAP...: the salvage for many maps at once.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

// Salvages each map in turn (force: a NAME.salvaged.mmap there is
// replaced); the exit status: 0 every map salvaged or skipped, 1 one failed.
int SalvageMaps(const std::vector<std::string>& maps, bool force);

// A failed row's detail, pointing to --salvage when the map is damaged and
// a salvage can recover its Document.xml.
std::string WithSalvageHint(const std::string& mapPath, const std::string& detail);

}  // namespace tessaly
