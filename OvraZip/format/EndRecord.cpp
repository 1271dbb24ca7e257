// The one rule for which end record counts.
#include "format/EndRecord.h"

#include <algorithm>
#include <vector>

#include "format/ZipFormat.h"

namespace ovrazip {

namespace {

constexpr uint32_t kMarker32 = 0xFFFFFFFF;
constexpr uint16_t kMarker16 = 0xFFFF;

bool SignatureAt(rtl::TStream& stream, int64_t at, uint32_t signature) {
  uint8_t bytes[4] = {};
  stream.SetPosition(at);
  return stream.Read(bytes, 4) == 4 && IsSignature(bytes, signature);
}

struct TCandidate {
  int64_t At = -1;
  int64_t CommentEnd = -1;
  bool AtItsOffset = false;      // the directory is where the record says
  bool BeforeTheRecord = false;  // or just before it, after bytes put in front
  bool InPlace() const { return AtItsOffset || BeforeTheRecord; }
};

// A directory in place lies inside the file, ahead of the record, and
// begins with a central header unless empty.
TCandidate ReadCandidate(rtl::TStream& stream, int64_t at) {
  uint8_t record[22] = {};
  stream.SetPosition(at);
  TCandidate c;
  if (stream.Read(record, 22) != 22 || !IsSignature(record, EndOfCentralDirSignature)) return c;
  c.At = at;
  c.CommentEnd = at + 22 + Load16(record + 20);
  const uint16_t count = Load16(record + 10);
  const uint32_t size = Load32(record + 12);
  const uint32_t directoryAt = Load32(record + 16);
  if (count == kMarker16 || size == kMarker32 || directoryAt == kMarker32) {
    c.AtItsOffset = true;
  } else if (uint64_t{directoryAt} + size <= static_cast<uint64_t>(at)) {
    c.AtItsOffset =
        (count == 0 && size == 0) || SignatureAt(stream, directoryAt, CentralFileHeaderSignature);
    c.BeforeTheRecord = SignatureAt(stream, at - size, CentralFileHeaderSignature);
  }
  return c;
}

bool InCommentOfAnEarlier(const std::vector<TCandidate>& all, size_t i) {
  for (size_t j = 0; j < i; ++j)
    if (all[j].InPlace() && all[j].CommentEnd > all[i].At) return true;
  return false;
}

}  // namespace

int64_t CountingEndRecord(rtl::TStream& stream, const std::vector<int64_t>& candidates) {
  std::vector<TCandidate> all;
  for (int64_t at : candidates)
    if (TCandidate c = ReadCandidate(stream, at); c.At >= 0) all.push_back(c);
  for (size_t i = all.size(); i-- > 0;) {
    if (all[i].AtItsOffset) return all[i].At;
    if (all[i].BeforeTheRecord && !InCommentOfAnEarlier(all, i)) return all[i].At;
  }
  return all.empty() ? -1 : all.back().At;
}

int64_t FindCountingEndRecord(rtl::TStream& stream) {
  constexpr int64_t recordSize = 22;
  const int64_t size = stream.Size();
  if (size < recordSize) return -1;
  // The tail is read once; candidates are checked against the stream.
  const int64_t from = std::max<int64_t>(0, size - kEndRecordReach);
  std::vector<uint8_t> tail(static_cast<size_t>(size - from), 0);
  stream.SetPosition(from);
  stream.Read(tail.data(), static_cast<int32_t>(tail.size()));
  std::vector<int64_t> candidates;
  for (int64_t p = from; p + recordSize <= size; ++p) {
    const uint8_t* at = tail.data() + (p - from);
    if (at[0] == kSignatureFirstByte && IsSignature(at, EndOfCentralDirSignature))
      candidates.push_back(p);
  }
  return CountingEndRecord(stream, candidates);
}

}  // namespace ovrazip
