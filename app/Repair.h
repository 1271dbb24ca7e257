// The map repair: empties the first DocumentPath value of a map's
// Document.xml and writes the map back, keeping a backup.
#pragma once

#include <string>
#include <vector>

namespace tessaly {

struct TRepairOutcome {
  bool Success = false;
  // The one message the user is shown: "Fix map file success\r\nBackup file
  // name is <map>.bak", or "Invalidate map file or file does not need fix"
  // immediately followed by the error's message.
  std::string Message;
};

// Repairs the map at mapPath. Errors of the repair itself are caught and
// reported in the outcome; only a failure to name a work folder escapes.
TRepairOutcome RepairMapFile(const std::string& mapPath);

// What the repair and the check of a map share.

// Index of the map's Document.xml among entry names in archive form: the
// exact name first, else a top-level one differing in letter case only (as a
// Windows folder would take it); -1 when there is none.
int FindDocumentName(const std::vector<std::string>& names);

// The byte range [begin, end) of the first DocumentPath value of a document;
// false when the marker or its closing quote is missing.
bool FindDocumentPath(const std::string& document, size_t& begin, size_t& end);

}  // namespace tessaly
