// tessaly-fix --salvage [--force] MAP...: the salvage for many maps at once.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

// Runs the salvage with the command's words after the program name (which
// hold --salvage); the exit status: 0 every map salvaged or skipped, 1 one
// failed, 2 usage error.
int SalvageMaps(const std::vector<std::string>& args);

// A failed row's detail, pointing to --salvage when the map is damaged and
// a salvage can recover its Document.xml.
std::string WithSalvageHint(const std::string& mapPath, const std::string& detail);

}  // namespace tessaly
