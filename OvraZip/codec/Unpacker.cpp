// The codec chosen by method.
#include "codec/Unpacker.h"

#include "format/ZipFormat.h"

namespace ovrazip {

bool TUnpacker::Supports(uint16_t method) {
  return method == kMethodStored || method == kMethodDeflated || HasLibraryCodec(method);
}

TUnpacker::TUnpacker(const TPackedEntry& entry, rtl::TStream& packed, TInflateState& state,
                     const std::function<void(rtl::TStream& Sender)>& OnProgress)
    : FPacked(packed) {
  if (entry.Method == kMethodDeflated) {
    FInflater.emplace(packed, state);
    FInflater->OnProgress = OnProgress;
  } else if (entry.Method != kMethodStored) {
    // Throws for a method without a codec, so Supports should be asked first. Stored entries get
    // no decoder and never call OnProgress.
    FDecoder = MakeDecoder(entry, packed, state.Chunk());
    FDecoder->OnProgress = OnProgress;
  }
}

rtl::TStream& TUnpacker::Bytes() {
  if (FInflater) return *FInflater;
  if (FDecoder) return *FDecoder;
  // Neither was set up, so the entry is stored and its packed bytes are already the data.
  return FPacked;
}

}  // namespace ovrazip
