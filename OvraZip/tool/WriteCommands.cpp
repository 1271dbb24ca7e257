// ovrazip add | remove | comment --set: the writing half of the tool.
#include <cstdint>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "OvraZip/tool/Commands.h"
#include "OvraZip/tool/ToolSupport.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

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

// A folder named with a final delimiter would give names with a doubled one.
std::string WithoutFinalDelimiter(std::string path) {
  while (path.size() > 1 && (path.back() == rtl::os::PathDelim || path.back() == '/'))
    path.pop_back();
  return path;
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
  TOvraZipEntries& entries = *zip.EntryList;
  for (const std::string& path : options.Paths) {
    if (rtl::os::DirectoryExists(path))
      zip.AddFolderTree(WithoutFinalDelimiter(path), options.Root, options.Mask, true);
    else
      entries.AddFileEntry(path, entries.StripRootFolder(path, options.Root));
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
  TOvraZipEntries& entries = *zip.EntryList;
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
