// The codec chosen by method.
#include "codec/Unpacker.h"

#include "format/ZipFormat.h"

namespace ovrazip {

bool TUnpacker::Supports(uint16_t method) {
  return method == kMethodStored || method == kMethodDeflated;
}

TUnpacker::TUnpacker(uint16_t method, rtl::TStream& packed, TInflateState& state,
                     const std::function<void(rtl::TStream& Sender)>& OnProgress)
    : FPacked(packed) {
  if (method != kMethodDeflated) return;
  FInflater.emplace(packed, state);
  FInflater->OnProgress = OnProgress;
}

rtl::TStream& TUnpacker::Bytes() { return FInflater ? *FInflater : FPacked; }

}  // namespace ovrazip
