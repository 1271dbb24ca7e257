#include "tool/AddPlan.h"

#include <map>

#include "OvraZip/ZipRecords.h"
#include "rtl/AnsiStrings.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "tool/CommandLine.h"
#include "tool/ToolSupport.h"

namespace tool {

namespace {

bool IsDelimiter(char c) { return c == rtl::os::PathDelim || c == '/'; }

// The parts of a path between delimiters; a leading empty part stands for
// the root, empty parts elsewhere (doubled or final delimiters) are dropped.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsDelimiter(path[end])) ++end;
    std::string part = path.substr(start, end - start);
    if (start == 0 || !part.empty()) parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

}  // namespace

// The path as the walk should see it: without "." parts, so that "." and
// "./src" give names relative to the current folder, and with ".." parts
// resolved against the current folder, so that no stored name climbs out.
std::string CleanPath(const std::string& given) {
  if (given.size() > 1 && IsDelimiter(given[0]) && IsDelimiter(given[1])) return given;  // UNC
  std::vector<std::string> parts = SplitPath(given);
  bool climbs = false;
  for (const std::string& part : parts) climbs = climbs || part == "..";
  const bool relative = !parts.front().empty() && parts.front().back() != ':';
  if (climbs && relative) {
    std::vector<std::string> base = SplitPath(rtl::os::GetCurrentDir());
    parts.insert(parts.begin(), base.begin(), base.end());
  }
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (part == "." || (part.empty() && !kept.empty())) continue;
    if (part == ".." && climbs) {
      if (kept.size() > 1) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string path;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) path += rtl::os::PathDelim;
    path += kept[i];
  }
  if (kept.size() == 1 && kept[0].empty()) return std::string(1, rtl::os::PathDelim);
  return path.empty() ? rtl::os::GetCurrentDir() : path;
}

namespace {

const std::string kDelim(1, rtl::os::PathDelim);

// Windows file names do not tell letter case apart.
bool SamePath(const std::string& a, const std::string& b) {
  return rtl::os::PathDelim == '\\' ? rtl::AnsiSameText(a, b) : a == b;
}

std::string AbsolutePath(const std::string& given) {
  const std::string clean = CleanPath(given);
  const bool relative =
      !clean.empty() && !IsDelimiter(clean[0]) && (clean.size() < 2 || clean[1] != ':');
  return relative ? CleanPath(rtl::os::GetCurrentDir() + kDelim + clean) : clean;
}

// The part of path below root, without a leading delimiter, when root
// contains path (or is it); false otherwise.
bool Below(const std::string& path, const std::string& root, std::string& rest) {
  if (path.size() < root.size() || !SamePath(path.substr(0, root.size()), root)) return false;
  if (path.size() == root.size() || IsDelimiter(root.back())) {
    rest = path.substr(root.size());
    return true;
  }
  if (!IsDelimiter(path[root.size()])) return false;
  rest = path.substr(root.size() + 1);
  return true;
}

// The name the entry will have in the archive, as the component forms it
// from the name handed to it.
std::string StoredName(std::string name, bool storeRelativePath) {
  if (!storeRelativePath) name.erase(0, rtl::LastDelimiter(kDelim + ":", name));
  std::string stored = ToArchiveName(name);
  stored.erase(0, std::min(stored.find_first_not_of('/'), stored.size()));
  return stored;
}

class TPlanner {
 public:
  TPlanner(const TAddOptions& options, std::vector<TAddItem>& items)
      : FOptions(options),
        FItems(items),
        FArchive(AbsolutePath(options.Archive)),
        FRoot(AbsolutePath(options.Root.empty() ? "." : options.Root)) {}

  int Plan() {
    for (const std::string& given : FOptions.Paths) {
      const bool folder = rtl::os::DirectoryExists(given);
      if (!folder && !rtl::os::FileExists(given)) return Fail("File \"" + given + "\" not found!");
      const std::string path = AbsolutePath(given);
      std::string rest;
      if (!FOptions.Root.empty() && !Below(path, FRoot, rest))
        return CommandUsageError("add", "--root " + FOptions.Root + " does not contain " + given);
      if (!folder && SamePath(path, FArchive))
        return CommandUsageError("add", "cannot add the archive " + given + " to itself");
      if (folder)
        Walk(path, given);
      else
        AddFile(path, given);
      if (!FProblem.empty()) return Fail(FProblem);
    }
    return 0;
  }

 private:
  std::string NameOf(const std::string& path) const {
    std::string rest;
    return Below(path, FRoot, rest) ? rest : path;
  }

  void AddFolder(const std::string& path, const rtl::os::TSearchRec& item) {
    const std::string name = NameOf(path);
    if (name.empty()) return;  // the root itself
    FItems.push_back({path, name + kDelim, true, true, item.Attr, item.Time});
  }

  // found: the walk's search item for the file, if it came from one.
  void AddFile(const std::string& path, const std::string& shown,
               const rtl::os::TSearchRec* found = nullptr) {
    if (SamePath(path, FArchive)) return;
    const std::string name = NameOf(path);
    const std::string stored = StoredName(name, FOptions.StoreRelativePath);
    const auto [known, added] = FShownByName.emplace(rtl::AnsiLowerCase(stored), shown);
    if (!added) {
      if (SamePath(FPathByName[known->first], path)) return;  // given twice
      FProblem = known->second + " and " + shown + " would both be stored as " + stored;
      return;
    }
    FPathByName[known->first] = path;
    if (found != nullptr)
      FItems.push_back({path, name, false, true, found->Attr, found->Time});
    else
      FItems.push_back({path, name, false, false, 0, 0});
  }

  // As the component walks a folder: its items in the order the search
  // gives them, each subfolder's entry and then its contents.
  void Walk(const std::string& folder, const std::string& shown) {
    const bool withFolders = FOptions.StoreFolders && FOptions.StoreRelativePath;
    rtl::os::TFileSearch search(folder + kDelim + "*.*", rtl::os::faAnyFile);
    rtl::os::TSearchRec item;
    while (FProblem.empty() && search.Next(item)) {
      if (item.Name == "..") continue;
      if (item.Name == ".") {
        if (withFolders) AddFolder(folder, item);
        continue;
      }
      const std::string path = folder + kDelim + item.Name;
      const std::string shownPath = shown + (IsDelimiter(shown.back()) ? "" : "/") + item.Name;
      if ((item.Attr & rtl::os::faDirectory) != 0) {
        if (withFolders) AddFolder(path, item);
        Walk(path, shownPath);
      } else if (rtl::MatchesFileMask(item.Name, FOptions.Mask)) {
        AddFile(path, shownPath, &item);
      }
    }
  }

  const TAddOptions& FOptions;
  std::vector<TAddItem>& FItems;
  const std::string FArchive;
  const std::string FRoot;
  std::map<std::string, std::string> FShownByName;  // by stored name, letters in one case
  std::map<std::string, std::string> FPathByName;
  std::string FProblem;
};

}  // namespace

int PlanAdd(const TAddOptions& options, std::vector<TAddItem>& items) {
  return TPlanner(options, items).Plan();
}

}  // namespace tool
