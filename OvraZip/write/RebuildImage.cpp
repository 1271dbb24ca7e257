// The temporary file of a rebuild and copying a finished image over the archive.
#include "write/RebuildImage.h"

#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

TTempFile::~TTempFile() {
  if (rtl::os::FileExists(FName)) rtl::os::DeleteFile(FName);
}

void ReplaceContents(rtl::TStream& archive, rtl::TStream& image, int64_t imageSize) {
  const int64_t oldSize = archive.Size();
  try {
    archive.SetSize(imageSize);
  } catch (...) {
    try {
      archive.SetSize(oldSize);
    } catch (...) {
    }
    throw;
  }
  archive.SetPosition(0);
  image.SetPosition(0);
  archive.CopyFrom(image, imageSize);
  archive.Flush();  // buffered writes fail late; make them fail here
}

}  // namespace ovrazip
