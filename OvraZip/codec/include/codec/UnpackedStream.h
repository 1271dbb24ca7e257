// What every decoding stream is to its reader: bytes read in order from the
// start, nothing written, no seek but to where it stands. Internal to the
// component.
#pragma once

#include <cstdint>

#include "rtl/Streams.h"

namespace ovrazip {

class TUnpackedStream : public rtl::TStream {
 public:
  // Write, SetSize and moving seeks raise; Position() is Produced().
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

 protected:
  // The number of bytes given out so far.
  virtual int64_t Produced() const = 0;
};

}  // namespace ovrazip
