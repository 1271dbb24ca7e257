/*
 * Makes unpacked data a stream that is read in order: writing and resizing throw, and Seek passes
 * SeekInOrder the count of bytes produced so far as the current position.
 */
#include "codec/UnpackedStream.h"

#include "rtl/Exceptions.h"

namespace ovrazip {

int32_t TUnpackedStream::Write(const void*, int32_t) {
  throw rtl::EStreamError("Invalid stream operation: a decompression stream cannot be written");
}

int64_t TUnpackedStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
  return rtl::SeekInOrder(offset, origin, Produced(),
                          "Invalid stream operation: a decompression stream cannot seek");
}

void TUnpackedStream::SetSize(int64_t) {
  throw rtl::EStreamError("Invalid stream operation: a decompression stream has no size to set");
}

}  // namespace ovrazip
