// A fresh folder of its own in the temporary folder, removed with all it
// holds, and whole files read and written as bytes.
#pragma once

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include "rtl/Os.h"

namespace testsupport {

// 32 hex digits, new on every call.
inline std::string UniqueName() {
  std::string digits;
  for (char c : rtl::os::GuidToString(rtl::os::CreateGuid()))
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  return digits;
}

class TScratchFolder {
 public:
  // The temporary folder, prefix and a unique name; made at once.
  explicit TScratchFolder(const std::string& prefix)
      : FPath(rtl::os::GetTempPath() + prefix + UniqueName()) {
    std::filesystem::create_directories(FPath);
  }
  ~TScratchFolder() { Remove(); }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return FPath + rtl::os::PathDelim + name; }

  // Removes the folder with everything in it; false when it is still there.
  bool Remove() const {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Read-only items would stop the removal on Windows.
    for (auto it = fs::recursive_directory_iterator(FPath, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    // Wine now and then refuses to remove a folder just emptied; try again.
    for (int attempt = 0; attempt < 20 && fs::exists(FPath, ec); ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      fs::remove_all(FPath, ec);
    }
    return !fs::exists(FPath, ec);
  }

 private:
  std::string FPath;
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testsupport
