// Salvage of a damaged map: its intact entries, in their order, written into
// a new map beside it (NAME.salvaged.mmap), with the repair's edit made to
// Document.xml. The map itself is never changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OvraZip/Salvage.h"

namespace tessaly {

enum class TSalvageVerdict { Salvaged, Skipped, Failed };

struct TMapSalvage {
  TSalvageVerdict Verdict = TSalvageVerdict::Failed;
  std::string NewMap;  // the map written
  int32_t Recovered = 0;
  int32_t Expected = 0;
  int32_t OtherVersions = 0;       // recovered, not as the directory records
  std::vector<std::string> Notes;  // for standard error, names escaped
  std::string Detail;              // why it was skipped or failed
};

// NAME.salvaged.mmap for NAME.mmap (any extension, or none, is replaced).
std::string SalvagedMapName(const std::string& mapPath);

// Salvages the map at mapPath; with replace, an existing new map is
// replaced, else the salvage fails. Errors are reported in the outcome.
TMapSalvage SalvageMap(const std::string& mapPath, bool replace);

// Whether a salvage would help: the map is damaged and its Document.xml
// intact. Never raises.
bool MapCanBeSalvaged(const std::string& mapPath);

// The row tessaly-fix prints for the outcome (without a line end).
std::string SalvageRow(const std::string& mapPath, const TMapSalvage& outcome);

// The window's question before a salvage, and its one message after.
std::string SalvageQuestion(const std::string& mapPath);
std::string SalvageMessage(const TMapSalvage& outcome);

}  // namespace tessaly
