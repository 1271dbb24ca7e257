// The component's files in the temporary folder.
#include "write/TempFiles.h"

#include "rtl/Os.h"
#include "rtl/StagedFile.h"

namespace ovrazip {

namespace {

const char* const kStem = "ovz";
const char* const kMark = "-";
const std::string kTail = ".tmp";

}  // namespace

bool IsComponentTempName(const std::string& name) {
  // The length test comes first: for a name shorter than the tail the subtraction would wrap
  // around and compare would throw std::out_of_range.
  if (name.size() < kTail.size() || name.compare(name.size() - kTail.size(), kTail.size(), kTail))
    return false;
  return rtl::IsStagedName(name.substr(0, name.size() - kTail.size()), kStem, kMark);
}

std::string MakeComponentTempFile() {
  const std::string folder = rtl::os::GetTempPath();
  if (folder.empty()) return std::string();
  rtl::RemoveStaleTemporaries(folder, IsComponentTempName);
  // The name must keep the form IsComponentTempName accepts, or the sweep above would pass over
  // the file in a later run.
  const std::string name = rtl::TemporaryName(kStem, {kMark, true}) + kTail;
  auto file = rtl::TTemporaryFile::Create(rtl::TFolder::Open(folder), name, rtl::kPrivateFile);
  if (!file) return std::string();
  file->TakeStream();  // closed: the caller opens it by name
  file->Keep();
  return file->Path();
}

}  // namespace ovrazip
