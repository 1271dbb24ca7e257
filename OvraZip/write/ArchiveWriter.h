// Writing the open archive's local records into a whole image.
#pragma once

#include "rtl/Streams.h"

namespace ovrazip {

class TArchiveState;

// The local records copied from the open archive into Target in their
// order, their new offsets kept in the layout for the tail that follows.
void WriteLocalEntries(TArchiveState& state, rtl::TStream& Target);

}  // namespace ovrazip
