// Small map files for the window tests: a ZIP written with stored entries,
// and an entry read back from whatever archive the repair produced.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace maptest {

using TEntries = std::vector<std::pair<std::string, std::string>>;  // name, data

void WriteStoredZip(const std::string& path, const TEntries& entries);

// The data of the named entry (stored or deflated), or nothing.
std::optional<std::string> ReadZipEntry(const std::string& path, const std::string& name);

}  // namespace maptest
