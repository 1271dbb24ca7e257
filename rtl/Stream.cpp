#include <algorithm>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace rtl {

int64_t TStream::Size() {
  int64_t position = Seek(0, TSeekOrigin::soCurrent);
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  Seek(position, TSeekOrigin::soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(WriteErrorText());
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    // Size as defined here seeks to the end and back, so the copy still starts at 0.
    count = source.Size();
  }
  if (count <= 0) return 0;
  constexpr int64_t kChunk = 256 * 1024;
  std::vector<char> chunk(static_cast<size_t>(std::min(count, kChunk)));
  int64_t left = count;
  while (left > 0) {
    // 600 KiB goes as 256, 256 and 88 KiB; the cap also keeps n within int32_t.
    int32_t n = static_cast<int32_t>(std::min(left, kChunk));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    left -= n;
  }
  return count;
}

int64_t SeekInOrder(int64_t offset, TSeekOrigin origin, int64_t at, const char* refusal) {
  if ((origin == TSeekOrigin::soCurrent && offset == 0) ||
      (origin == TSeekOrigin::soBeginning && offset == at))
    return at;
  throw EStreamError(refusal);
}

}  // namespace rtl
