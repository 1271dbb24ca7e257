#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace rtl {

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || FPosition >= FSize) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, FSize - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  int64_t end = FPosition + count;
  if (end > Capacity()) {
    // Grow by half again so that many small writes stay cheap.
    int64_t room = std::max(end, Capacity() + Capacity() / 2);
    SetCapacity((room + 4095) & ~int64_t{4095});
  }
  // Bytes between the old end and the position may be left over from a
  // shrink: the gap must read as zeros.
  if (FPosition > FSize)
    std::memset(FData.data() + FSize, 0, static_cast<size_t>(FPosition - FSize));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  FSize = std::max(FSize, end);
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t target = offset;
  if (origin == TSeekOrigin::soCurrent) target += FPosition;
  if (origin == TSeekOrigin::soEnd) target += FSize;
  if (target < 0)
    throw EStreamError(Format("Invalid stream position %lld", static_cast<long long>(target)));
  FPosition = target;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0)
    throw EStreamError(Format("Invalid stream size %lld", static_cast<long long>(newSize)));
  if (newSize > Capacity()) SetCapacity(newSize);
  if (newSize > FSize) std::memset(FData.data() + FSize, 0, static_cast<size_t>(newSize - FSize));
  FSize = newSize;
  FPosition = std::min(FPosition, FSize);
}

void TMemoryStream::SetCapacity(int64_t newCapacity) {
  // All the vector could address is never to be had: refuse it without asking.
  if (newCapacity < 0 || static_cast<uint64_t>(newCapacity) >= FData.max_size()) {
    throw EOutOfMemory(
        Format("Out of memory: cannot reserve %lld bytes", static_cast<long long>(newCapacity)));
  }
  try {
    size_t room = static_cast<size_t>(newCapacity);
    bool shrinking = room < FData.size();
    FData.reserve(room);  // exactly this much, not the vector's own growth
    FData.resize(room);
    if (shrinking) FData.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(
        Format("Out of memory: cannot reserve %lld bytes", static_cast<long long>(newCapacity)));
  } catch (const std::length_error&) {
    throw EOutOfMemory(
        Format("Out of memory: cannot reserve %lld bytes", static_cast<long long>(newCapacity)));
  }
  FSize = std::min(FSize, newCapacity);
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FSize = 0;
  FPosition = 0;
}

}  // namespace rtl
