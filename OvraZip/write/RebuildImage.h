// What the rebuilding writers share: the temporary file of a rebuild and
// copying a finished image over the archive. Internal to the component.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/Streams.h"

namespace ovrazip {

// Deletes the temporary file of a rebuild on every path. MakeTempFileName
// falls back to the current folder without creating anything; that is no
// file and is never deleted.
class TTempFile {
 public:
  explicit TTempFile(std::string name) : FName(std::move(name)) {}
  ~TTempFile();
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

// A rebuild's image is held in memory only up to this size (and without
// UseTempFiles); a larger one goes to a temporary file, as a 32-bit process
// could not hold it.
constexpr int64_t kLargestMemoryImage = int64_t{256} << 20;

// Gives the archive the image's size (the old size back when that fails),
// then copies the image over it from the start.
void ReplaceContents(rtl::TStream& archive, rtl::TStream& image, int64_t imageSize);

}  // namespace ovrazip
