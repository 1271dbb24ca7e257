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

// record: the 22 bytes of a candidate found at at.
bool DirectoryInPlace(rtl::TStream& stream, const uint8_t* record, int64_t at) {
  const uint16_t count = Load16(record + 10);
  const uint32_t size = Load32(record + 12);
  const uint32_t directoryAt = Load32(record + 16);
  if (count == kMarker16 || size == kMarker32 || directoryAt == kMarker32) return true;
  if (uint64_t{directoryAt} + size > static_cast<uint64_t>(at)) return false;
  if (count == 0 && size == 0) return true;
  return SignatureAt(stream, directoryAt, CentralFileHeaderSignature);
}

}  // namespace

int64_t FindCountingEndRecord(rtl::TStream& stream) {
  constexpr int64_t recordSize = 22;
  const int64_t size = stream.Size();
  if (size < recordSize) return -1;
  // The tail is read once; candidates are checked against the stream.
  const int64_t from = std::max<int64_t>(0, size - kEndRecordReach);
  std::vector<uint8_t> tail(static_cast<size_t>(size - from), 0);
  stream.SetPosition(from);
  stream.Read(tail.data(), static_cast<int32_t>(tail.size()));
  int64_t nearest = -1;
  for (int64_t p = size - recordSize; p >= from; --p) {
    const uint8_t* at = tail.data() + (p - from);
    if (at[0] != kSignatureFirstByte || !IsSignature(at, EndOfCentralDirSignature)) continue;
    if (nearest < 0) nearest = p;
    if (DirectoryInPlace(stream, at, p)) return p;
  }
  return nearest;
}

}  // namespace ovrazip
