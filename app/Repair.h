// The map repair: empties the first DocumentPath value of a map's
// Document.xml and writes the map back, keeping a backup.
#pragma once

#include <string>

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
