// Deflating a whole buffer through zlib into zlib-format output.
#include <string>

#include "codec/ZlibStreams.h"

namespace ovrazip {

namespace {

constexpr uInt kOutputBufferSize = 65536;

}  // namespace

TCompressionStream::TCompressionStream(int level) : FLevel(level) {}

TCompressionStream::~TCompressionStream() {
  // Without a successful deflateInit there is no state for deflateEnd to free.
  if (FStarted) deflateEnd(&FZ);
}

// deflateReset keeps the level given to deflateInit, so a new level needs a new state. The old one
// is ended here, and the next Ready() sets up its successor.
void TCompressionStream::SetLevel(int level) {
  if (level == FLevel) return;
  if (FStarted) deflateEnd(&FZ);
  FStarted = false;
  FLevel = level;
}

z_stream& TCompressionStream::Ready() {
  if (FStarted) {
    // A reset also clears what a Compress that threw halfway left in the state.
    const int reset = deflateReset(&FZ);
    if (reset != Z_OK) throw ZlibFailure(reset, FZ);
    return FZ;
  }
  // Zeroed allocator fields make zlib use its default allocation functions.
  FZ = z_stream{};
  const int init = deflateInit(&FZ, FLevel);
  if (init < 0) throw ZlibFailure(init, FZ);
  FStarted = true;
  FBuffer.resize(kOutputBufferSize);
  return FZ;
}

std::string TCompressionStream::Compress(const std::string& data) {
  z_stream& z = Ready();
  FConsumed = 0;

  std::string output;
  unsigned char* const buffer = FBuffer.data();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = buffer;
  z.avail_out = kOutputBufferSize;

  // Each full output buffer is passed on and reported while input remains;
  // what the finish produces is passed on without a report.
  auto takeOutput = [&](bool report) {
    // What is still free is subtracted: with avail_out at 15536, 65536 - 15536 = 50000 bytes are
    // appended.
    output.append(reinterpret_cast<const char*>(buffer), kOutputBufferSize - z.avail_out);
    z.next_out = buffer;
    z.avail_out = kOutputBufferSize;
    if (report) {
      FConsumed = static_cast<int64_t>(z.total_in);
      if (OnProgress) OnProgress(*this);
    }
  };

  // Empty data skips this loop and still gets a complete zlib stream from the finish below.
  while (z.avail_in > 0) {
    const int status = deflate(&z, Z_NO_FLUSH);
    if (status < 0) throw ZlibFailure(status, z);
    if (z.avail_out == 0) takeOutput(true);
  }
  for (;;) {
    const int status = deflate(&z, Z_FINISH);
    if (status < 0) throw ZlibFailure(status, z);
    // Z_OK means that the buffer filled before the end was written, so it is emptied and the
    // finish repeated.
    if (status == Z_STREAM_END) break;
    if (z.avail_out == 0) takeOutput(false);
  }
  // The loop leaves at Z_STREAM_END with the last bytes still in the buffer.
  takeOutput(false);
  FConsumed = static_cast<int64_t>(z.total_in);
  return output;
}

int32_t TCompressionStream::Read(void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation");
}

int32_t TCompressionStream::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation");
}

int64_t TCompressionStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  if (offset == 0 && origin == rtl::TSeekOrigin::soCurrent) return FConsumed;
  throw rtl::EStreamError("Invalid stream operation");
}

void TCompressionStream::SetSize(int64_t) { throw rtl::EStreamError("Invalid stream operation"); }

}  // namespace ovrazip
