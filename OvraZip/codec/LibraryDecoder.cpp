// The reading loop every library decoder shares: input a chunk at a time,
// output until the buffer is full, the stream ends or nothing moves.
#include "codec/MethodCodecs.h"

#include <algorithm>

namespace ovrazip {

namespace {
constexpr size_t kChunkSize = 65536;
}

TLibraryDecoder::TLibraryDecoder(rtl::TStream& source, std::vector<unsigned char>& chunk)
    : FSource(source), FChunk(chunk) {
  if (FChunk.size() < kChunkSize) FChunk.resize(kChunkSize);
}

int32_t TLibraryDecoder::Read(void* buffer, int32_t count) {
  if (count <= 0 || FEnded) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t made = 0;
  while (made < static_cast<size_t>(count)) {
    if (FInLeft == 0 && !FSourceDone) {
      const int32_t got = FSource.Read(FChunk.data(), static_cast<int32_t>(FChunk.size()));
      FSourceDone = got <= 0;
      FIn = FChunk.data();
      FInLeft = static_cast<size_t>(std::max(got, 0));
      if (!FSourceDone && OnProgress) OnProgress(*this);
    }
    const TStep step =
        Decode(FIn, FInLeft, out + made, static_cast<size_t>(count) - made, FSourceDone);
    FIn += step.Used;
    FInLeft -= step.Used;
    made += step.Made;
    FProduced += static_cast<int64_t>(step.Made);
    if (step.Ended) {
      FEnded = true;
      break;
    }
    // Data cut short: the caller finds the bytes missing.
    if (step.Used == 0 && step.Made == 0 && (FSourceDone || FInLeft > 0)) break;
  }
  return static_cast<int32_t>(made);
}

}  // namespace ovrazip
