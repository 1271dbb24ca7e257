// What `ovrazip add` is to store, found before anything is written: the
// folders walked in the order the component's walk takes them, the mask
// tested on each file's own name, the archive itself left out, and two files
// that would get one entry name refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "format/ZipFormat.h"

namespace tool {

struct TAddOptions {
  std::string Archive;
  std::vector<std::string> Paths;
  std::string Root;  // empty: the current folder, which need not hold the paths
  std::string Mask = "*";
  ovrazip::TZipSaveMethod SaveMethod = ovrazip::FastSave;
  bool UseTempFiles = false;
  ovrazip::TZipCompressionType Level = ovrazip::ctMaximum;
  uint16_t Method = ovrazip::kMethodDeflated;
  int Threads = 0;  // one per core
  bool StoreFolders = true;
  bool StoreRelativePath = true;
  bool UnixModes = true;  // does nothing where files carry no modes
  bool Verbose = false;   // a line on stdout for each entry added
};

struct TAddItem {
  std::string Path;  // on disk
  std::string Name;  // the entry name handed to the component, in local form
  bool Folder = false;
  bool Found = false;  // Attr and Time are the walk's search's
  uint32_t Attr = 0;
  uint32_t Time = 0;
};

// The items to add in their order, or an exit status after reporting why
// there are none: 2 for a path outside --root or the archive named as a
// path, 1 for a missing path or two files of one entry name.
int PlanAdd(const TAddOptions& options, std::vector<TAddItem>& items);

// The path as the walk should see it: without "." parts, and with ".."
// parts resolved against the current folder.
std::string CleanPath(const std::string& given);

}  // namespace tool
