// What the rebuilding writers share: the temporary file of a rebuild and
// copying a finished image over the archive. Internal to the component.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/StagedFile.h"
#include "rtl/Streams.h"

namespace ovrazip {

class TOvraZip;

// The temporary file of a rebuild (TOvraZip::MakeTempFileName), removed on
// every path. Where that falls back to the current folder, which is no
// file, nothing is removed.
std::unique_ptr<rtl::TTemporaryFile> RebuildTempFile(TOvraZip& zip);

// A rebuild's image is held in memory only up to this size (and without
// UseTempFiles); a larger one goes to a temporary file, as a 32-bit process
// could not hold it.
constexpr int64_t kLargestMemoryImage = int64_t{256} << 20;

// Gives the archive the image's size (the old size back when that fails),
// then copies the image over it from the start.
void ReplaceContents(rtl::TStream& archive, rtl::TStream& image, int64_t imageSize);

}  // namespace ovrazip
