// Removing an entry, in place (FastSave) or by a rebuilt image: the work of
// TOvraZipEntries::RemoveEntry.
#pragma once

#include <cstdint>

#include "OvraZip/ZipEntries.h"

namespace ovrazip {

void RemoveEntry(TOvraZipEntries& entries, int32_t Index);

}  // namespace ovrazip
