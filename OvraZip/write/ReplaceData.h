// Replacing one entry's data, every other record copied as it lies.
#pragma once

#include <cstdint>

#include "rtl/Streams.h"

namespace ovrazip {

class TArchiveState;

// TOvraZip::ReplaceEntryData's work on the open archive.
void ReplaceEntryData(TArchiveState& state, int32_t Index, rtl::TStream& Source);
// TOvraZip::WriteWithEntryData's.
void WriteWithEntryData(TArchiveState& state, int32_t Index, rtl::TStream& Source,
                        rtl::TStream& Target);

}  // namespace ovrazip
