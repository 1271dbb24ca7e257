// Where the end record lies: the one rule for which end record counts when
// a file holds several, shared by the reading side and salvage. Internal to
// the component.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"

namespace ovrazip {

// How far back from the end of the file an end record is looked for: the
// record itself, the longest comment, and up to 1,025 bytes that some tools
// leave behind the comment.
constexpr int64_t kEndRecordReach = 22 + 65535 + 1025;

// The one rule for which end record counts, over candidates (positions of
// end record signatures, front to back): the one nearest the end of the file
// whose directory is in place counts. A directory is in place when it lies
// inside the file, ahead of the record, and begins with a central header
// (unless empty) where the record's offset says, or just before the record
// as in an archive behind other bytes; the latter not for a record inside
// the comment of an earlier record in place. So an archive stored in
// another's comment is data of the outer one, as most readers take it, and
// of archives one after another the last counts. Records of ZIP64 archives
// are taken as they come; their ZIP64 end record decides. Where no
// candidate has its directory in place, the nearest counts and the reading
// reports what is wrong with it. -1 when there is no candidate.
int64_t CountingEndRecord(rtl::TStream& stream, const std::vector<int64_t>& candidates);

// The end record that counts among those in the file's tail, or -1.
int64_t FindCountingEndRecord(rtl::TStream& stream);

}  // namespace ovrazip
