// An entry's bytes from its packed data, through the codec its method
// names. A decryption stage, when there is one, goes in front of the
// packed data, so every codec reads plain packed bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "codec/MethodCodecs.h"
#include "codec/ZlibStreams.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TUnpacker {
 public:
  // Whether this build has a codec for the method.
  static bool Supports(uint16_t method);

  // packed: the entry's packed data alone; it and state (the thread's)
  // outlive this. OnProgress is called as the codec takes in packed data.
  TUnpacker(const TPackedEntry& entry, rtl::TStream& packed, TInflateState& state,
            const std::function<void(rtl::TStream& Sender)>& OnProgress);
  TUnpacker(const TUnpacker&) = delete;
  TUnpacker& operator=(const TUnpacker&) = delete;

  // The unpacked bytes, read from the start.
  rtl::TStream& Bytes();

 private:
  rtl::TStream& FPacked;  // stored data is its own bytes
  std::optional<TDecompressionStream> FInflater;
  std::unique_ptr<TLibraryDecoder> FDecoder;  // the other methods
};

}  // namespace ovrazip
