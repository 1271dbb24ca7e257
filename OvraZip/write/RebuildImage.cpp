// The temporary file of a rebuild and copying a finished image over the archive.
#include "write/RebuildImage.h"

#include "OvraZip/ZipComponent.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace ovrazip {

std::unique_ptr<rtl::TTemporaryFile> RebuildTempFile(TOvraZip& zip) {
  const std::string name = zip.MakeTempFileName();
  auto file = rtl::TTemporaryFile::Adopt(name);
  if (!file)
    throw rtl::EFCreateError("Cannot create file \"" + name + "\". " +
                             rtl::os::ErrorText(rtl::os::LastError()));
  return file;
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
