// ovrazip add | remove | comment --set: the writing half of the tool.
#include <cstdint>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "OvraZip/tool/Commands.h"
#include "OvraZip/tool/ToolSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

using namespace ovrazip;

namespace {

using tool::Fail;

struct TAddOptions {
  std::string Archive;
  std::vector<std::string> Paths;
  std::string Root;
  std::string Mask = "*";
  TZipSaveMethod SaveMethod = FastSave;
  bool UseTempFiles = false;
  TZipCompressionType Level = ctMaximum;
  bool StoreFolders = true;
  bool StoreRelativePath = true;
};

bool ParseLevel(const std::string& word, TZipCompressionType& level) {
  static const struct {
    const char* Word;
    TZipCompressionType Level;
  } kLevels[] = {{"normal", ctNormal},
                 {"maximum", ctMaximum},
                 {"fast", ctFast},
                 {"superfast", ctSuperFast},
                 {"none", ctNone}};
  for (const auto& known : kLevels) {
    if (word == known.Word) {
      level = known.Level;
      return true;
    }
  }
  return false;
}

// Fills options from the words after "add"; an error text when they do not
// make a command.
std::string ParseAdd(const TArgs& args, TAddOptions& options) {
  bool rootGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    if (word == "--root") {
      if (!value(options.Root)) return "--root needs a folder";
      rootGiven = true;
    } else if (word == "--mask") {
      if (!value(options.Mask)) return "--mask needs a mask";
    } else if (word == "--level") {
      std::string level;
      if (!value(level) || !ParseLevel(level, options.Level))
        return "--level needs one of normal, maximum, fast, superfast, none";
    } else if (word == "--rebuild") {
      options.SaveMethod = RebuildAll;
    } else if (word == "--temp-files") {
      options.UseTempFiles = true;
    } else if (word == "--no-folders") {
      options.StoreFolders = false;
    } else if (word == "--no-paths") {
      options.StoreRelativePath = false;
    } else if (word.size() > 2 && word.compare(0, 2, "--") == 0) {
      return "unknown option " + word;
    } else if (options.Archive.empty()) {
      options.Archive = word;
    } else {
      options.Paths.push_back(word);
    }
  }
  if (options.Archive.empty()) return "no archive given";
  if (options.Paths.empty()) return "no file or folder given";
  if (!rootGiven) options.Root = rtl::os::GetCurrentDir();
  return std::string();
}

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

// Shows what the writing events report on the progress line.
void AttachProgress(TOvraZip& zip, tool::TProgressLine& progress) {
  zip.SetOnAddItem([&progress](TOvraZip&, const std::string& name) {
    progress.SetSubject(name);
    progress.Show("added " + name);
  });
  auto percent = [](int32_t current, int32_t total) {
    return std::to_string(total > 0 ? int64_t{current} * 100 / total : 100) + "%";
  };
  zip.SetOnCompressFile([&progress, percent](TOvraZip&, int32_t current, int32_t total) {
    progress.Show("compressing: " + percent(current, total));
  });
  zip.SetOnRebuildZip([&progress, percent](TOvraZip&, int32_t current, int32_t total) {
    progress.Show("rebuilding: " + percent(current, total));
  });
  zip.SetOnRemoveItems([&progress, percent](TOvraZip&, int32_t current, int32_t total) {
    progress.Show("sizing: " + percent(current, total));
  });
}

}  // namespace

int RunAdd(const TArgs& args) {
  TAddOptions options;
  const std::string problem = ParseAdd(args, options);
  if (!problem.empty()) return tool::UsageError(problem);
  for (const std::string& path : options.Paths) {
    if (!rtl::os::FileExists(path) && !rtl::os::DirectoryExists(path))
      return Fail("File \"" + path + "\" not found!");
  }
  if (!rtl::os::FileExists(options.Archive) && !rtl::os::DirectoryExists(options.Archive)) {
    TOvraZip maker(nullptr);
    rtl::TFileStream created(options.Archive, rtl::fmCreate);
    maker.WriteEmptyArchive(created);
    created.Flush();
  }
  TOvraZip zip(nullptr);
  if (!tool::OpenForWriting(zip, options.Archive)) return 1;
  tool::TProgressLine progress;
  AttachProgress(zip, progress);
  zip.SetSaveMethod(options.SaveMethod);
  zip.SetUseTempFiles(options.UseTempFiles);
  zip.SetCompressionType(options.Level);
  zip.SetStoreFolders(options.StoreFolders);
  zip.SetStoreRelativePath(options.StoreRelativePath);
  TOvraZipEntries& entries = zip.Entries();
  options.Root = CleanPath(options.Root);
  for (const std::string& path : options.Paths) {
    if (rtl::os::DirectoryExists(path))
      zip.AddFolderTree(CleanPath(path), options.Root, options.Mask, true);
    else
      entries.AddFileEntry(path, entries.StripRootFolder(CleanPath(path), options.Root));
  }
  progress.Clear();
  zip.CloseArchive();
  return 0;
}

int RunRemove(const TArgs& args) {
  std::string archive;
  std::vector<std::string> names;
  TZipSaveMethod saveMethod = FastSave;
  bool useTempFiles = false;
  for (const std::string& word : args) {
    if (word == "--rebuild")
      saveMethod = RebuildAll;
    else if (word == "--temp-files")
      useTempFiles = true;
    else if (word.size() > 2 && word.compare(0, 2, "--") == 0)
      return tool::UsageError("unknown option " + word);
    else if (archive.empty())
      archive = word;
    else
      names.push_back(word);
  }
  if (archive.empty()) return tool::UsageError("no archive given");
  if (names.empty()) return tool::UsageError("no entry name given");

  TOvraZip zip(nullptr);
  if (!tool::OpenForWriting(zip, archive)) return 1;
  TOvraZipEntries& entries = zip.Entries();
  for (const std::string& name : names) {
    if (entries.IndexOfName(name) == -1) return Fail("no entry named " + name);
  }
  tool::TProgressLine progress;
  AttachProgress(zip, progress);
  zip.SetSaveMethod(saveMethod);
  zip.SetUseTempFiles(useTempFiles);
  for (const std::string& name : names) {
    const int index = entries.IndexOfName(name);
    if (index != -1) entries.RemoveEntry(index);  // -1: the name was given twice
  }
  progress.Clear();
  zip.CloseArchive();
  return 0;
}

int RunSetComment(const std::string& archive, const std::string& text) {
  TOvraZip zip(nullptr);
  if (!tool::OpenForWriting(zip, archive)) return 1;
  rtl::TStringList lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.Add(text.substr(start, end - start));
    start = end + 1;
  }
  zip.Comment();  // the new comment is compared with the one read
  zip.SetComment(lines);
  zip.CloseArchive();
  return 0;
}
