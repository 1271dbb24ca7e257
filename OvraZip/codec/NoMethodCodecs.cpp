// A build without the bzip2, LZMA and Zstandard libraries: no method
// beyond stored and deflate.
#include "codec/MethodCodecs.h"

#include "rtl/Exceptions.h"

namespace ovrazip {

bool HasLibraryCodec(uint16_t) { return false; }

uint16_t LibraryPackingFlags(uint16_t) { return 0; }

std::unique_ptr<TLibraryDecoder> MakeDecoder(const TPackedEntry&, rtl::TStream&,
                                             std::vector<unsigned char>&) {
  throw rtl::Exception("Internal error: no codec for the method in this build");
}

std::unique_ptr<TLibraryEncoder> MakeEncoder(uint16_t, int, uint64_t) {
  throw rtl::Exception("Internal error: no codec for the method in this build");
}

}  // namespace ovrazip
