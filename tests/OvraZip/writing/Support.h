// Shared pieces of the writing tests: a scratch folder, an archive opened by
// the component, an event log and a temporary folder of their own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "tests/support/Component.h"
#include "tests/support/Scratch.h"
#include "tests/support/ZipBuilder.h"

namespace writing {

using namespace ovrazip;

inline const std::string kDelim(1, rtl::os::PathDelim);

using testsupport::EntryData;
using testsupport::ReadBytes;
using testsupport::WriteBytes;
using zipbuilder::Get16;
using zipbuilder::Get32;
using zipbuilder::RawInflate;

inline std::string RandomBytes(size_t n, unsigned seed = 7) {
  std::mt19937 rnd(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rnd());
  return s;
}

inline std::string TextBytes(size_t lines) {
  std::string s;
  for (size_t i = 0; i < lines; ++i) s += "line " + std::to_string(i) + " of some text\r\n";
  return s;
}

// A folder of its own below the system's temporary folder, removed at the end.
class TScratch : public testsupport::TScratchFolder {
 public:
  TScratch() : testsupport::TScratchFolder("ovrazip-writing-") {}

  // Names of the items directly in the folder.
  std::set<std::string> Items() const {
    std::set<std::string> names;
    for (auto& item : std::filesystem::directory_iterator(Path()))
      names.insert(item.path().filename().string());
    return names;
  }
};

inline void MakeEmptyArchive(const std::string& path) {
  TOvraZip zip(nullptr);
  rtl::TFileStream target(path, rtl::fmCreate);
  zip.WriteEmptyArchive(target);
}

// A component with path open; the archive is made empty first when asked.
inline std::unique_ptr<TOvraZip> Open(const std::string& path, bool createEmpty = false) {
  if (createEmpty) MakeEmptyArchive(path);
  auto zip = std::make_unique<TOvraZip>(nullptr);
  zip->OpenArchiveFile(path);
  return zip;
}

inline rtl::TDateTime SomeDate() { return 45000.5; }  // 15 March 2023, noon

inline TOvraZipEntriesEntry* AddBytes(TOvraZip& zip, const std::string& name,
                                      const std::string& data, uint16_t attributes = 0x20) {
  rtl::TMemoryStream source;
  if (!data.empty()) source.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  source.SetPosition(0);
  return zip.EntryList().AddStreamEntry(name, attributes, SomeDate(), source);
}

inline std::vector<std::string> Names(TOvraZip& zip) {
  std::vector<std::string> names;
  for (int i = 0; i < zip.EntryList().Count(); ++i)
    names.push_back(zip.EntryList().GetEntry(i)->CentralHeader.FileName);
  return names;
}

// Events as text lines in the order they came: "change 2", "add name",
// "rebuild 0/3", "remove 1/2", "compress".
class TEventLog {
 public:
  void Attach(TOvraZip& zip, bool withCompress = false) {
    zip.SetOnZipChange(
        [this](TOvraZip&, int32_t code) { Lines.push_back("change " + std::to_string(code)); });
    zip.SetOnAddItem(
        [this](TOvraZip&, const std::string& name) { Lines.push_back("add " + name); });
    zip.SetOnRebuildZip([this](TOvraZip&, int32_t c, int32_t t) {
      Lines.push_back("rebuild " + std::to_string(c) + "/" + std::to_string(t));
    });
    zip.SetOnRemoveItems([this](TOvraZip&, int32_t c, int32_t t) {
      Lines.push_back("remove " + std::to_string(c) + "/" + std::to_string(t));
    });
    if (withCompress)
      zip.SetOnCompressFile([this](TOvraZip&, int32_t, int32_t) { Lines.push_back("compress"); });
  }
  std::vector<std::string> Lines;
};

// Sets an environment variable for the life of the object.
class TEnvironment {
 public:
  TEnvironment(const std::string& name, const std::string& value) : FName(name) {
    const char* old = std::getenv(name.c_str());
    FHad = old != nullptr;
    if (FHad) FOld = old;
    Set(value);
  }
  ~TEnvironment() { FHad ? Set(FOld) : Unset(); }
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;

 private:
  void Set(const std::string& value) {
#if defined(_WIN32)
    _putenv_s(FName.c_str(), value.c_str());
#else
    setenv(FName.c_str(), value.c_str(), 1);
#endif
  }
  void Unset() {
#if defined(_WIN32)
    _putenv_s(FName.c_str(), "");
#else
    unsetenv(FName.c_str());
#endif
  }
  std::string FName;
  std::string FOld;
  bool FHad = false;
};

// Points the component's temporary folder at folder (TMPDIR on POSIX, TMP
// and TEMP on Windows).
class TTempFolder {
 public:
  explicit TTempFolder(const std::string& folder)
      : FTmpDir("TMPDIR", folder), FTmp("TMP", folder), FTemp("TEMP", folder) {}

 private:
  TEnvironment FTmpDir, FTmp, FTemp;
};

}  // namespace writing
