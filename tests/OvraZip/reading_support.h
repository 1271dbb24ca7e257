// Helpers of the reading tests: archives opened from memory, scratch
// folders, whole files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

namespace readingtest {

inline std::unique_ptr<rtl::TMemoryStream> MemoryStreamOf(const std::string& bytes) {
  auto stream = std::make_unique<rtl::TMemoryStream>();
  stream->WriteString(bytes);
  stream->SetPosition(0);
  return stream;
}

inline void OpenBytes(TOvraZip& zip, const std::string& bytes) {
  zip.OpenArchiveStream(MemoryStreamOf(bytes));
}

// The bytes ExtractToStream gives for entry index.
inline std::string Unpack(TOvraZip& zip, int index) {
  rtl::TMemoryStream out;
  zip.EntryList->ExtractToStream(*zip.EntryList->GetEntry(index), out);
  return out.Bytes();
}

inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + rtl::os::PathDelim + name;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder in the temporary folder, removed with everything in it.
class TScratchFolder {
 public:
  TScratchFolder()
      : FPath(rtl::os::GetTempPath() + "zipread-" + rtl::os::GuidToString(rtl::os::CreateGuid())) {
    rtl::os::ForceDirectories(FPath);
  }
  ~TScratchFolder() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(FPath, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      rtl::os::FileSetAttr(it->path().string(), rtl::os::faArchive);
    std::filesystem::remove_all(FPath, ec);
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return Join(FPath, name); }

 private:
  std::string FPath;
};

}  // namespace readingtest
