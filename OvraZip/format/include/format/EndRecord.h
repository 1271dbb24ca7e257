// Where the end record lies: the one rule for which end record counts when
// a file holds several, shared by the reading side and salvage. Internal to
// the component.
#pragma once

#include <cstdint>

#include "rtl/Streams.h"

namespace ovrazip {

// How far back from the end of the file an end record is looked for: the
// record itself, the longest comment, and up to 1,025 bytes that some tools
// leave behind the comment.
constexpr int64_t kEndRecordReach = 22 + 65535 + 1025;

// The end record that counts, or -1 when the file's tail holds none.
// Every signature within reach is a candidate. The one nearest the end of
// the file whose directory is where the record says (inside the file, ahead
// of the record, and beginning with a central header unless empty) counts,
// as most readers take it: an archive stored in another's comment is data
// of the outer one. Records of ZIP64 archives are taken as they come; their
// ZIP64 end record decides. Where no candidate has its directory in place,
// the nearest counts and the reading reports what is wrong with it.
int64_t FindCountingEndRecord(rtl::TStream& stream);

}  // namespace ovrazip
