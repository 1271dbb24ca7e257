// The decompression stream: raw deflate input read in chunks from a source
// stream, inflated on demand through a reused state.
#include "codec/ZlibStreams.h"

namespace ovrazip {

namespace {
constexpr int32_t kChunkSize = 65536;
}

TInflateState::~TInflateState() {
  if (FStarted) inflateEnd(&FZ);
}

z_stream& TInflateState::Reset() {
  if (FStarted) {
    const int reset = inflateReset(&FZ);
    if (reset != Z_OK) throw ZlibFailure(reset, FZ);
  } else {
    FZ = z_stream{};
    // Negative window bits select raw deflate; inflateReset keeps that choice.
    const int init = inflateInit2(&FZ, -MAX_WBITS);
    if (init != Z_OK) throw ZlibFailure(init, FZ);
    FStarted = true;
    FChunk.resize(kChunkSize);
  }
  // inflateReset leaves the input fields alone, so bytes left over from the last stream would
  // otherwise be inflated as the start of this one.
  FZ.next_in = nullptr;
  FZ.avail_in = 0;
  return FZ;
}

// Resets the shared state, so a stream built earlier on the same state must no longer be read.
TDecompressionStream::TDecompressionStream(rtl::TStream& source, TInflateState& state)
    : FSource(source), FZ(state.Reset()), FChunk(state.Chunk()) {}

TDecompressionStream::~TDecompressionStream() = default;

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FEnded) return 0;
  FZ.next_out = static_cast<Bytef*>(buffer);
  FZ.avail_out = static_cast<uInt>(count);
  while (FZ.avail_out > 0) {
    if (FZ.avail_in == 0) {
      const int32_t got = FSource.Read(FChunk.data(), kChunkSize);
      if (got <= 0) break;
      FZ.next_in = FChunk.data();
      FZ.avail_in = static_cast<uInt>(got);
      // Position() does not count this chunk's output yet, as it is inflated only below.
      if (OnProgress) OnProgress(*this);
    }
    const int ret = inflate(&FZ, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      FEnded = true;
      break;
    }
    // Z_NEED_DICT is positive, so a test of the sign alone would miss it.
    if (ret < 0 || ret == Z_NEED_DICT) throw ZlibFailure(ret, FZ);
  }
  // With count 1000 and 300 bytes left unfilled, 700 are returned.
  return count - static_cast<int32_t>(FZ.avail_out);
}

int64_t TDecompressionStream::Produced() const { return static_cast<int64_t>(FZ.total_out); }

}  // namespace ovrazip
