// ovrazip add | remove | comment --set: the writing half of the tool.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "OvraZip/OvraZip.h"
#include "OvraZip/tool/Commands.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"

namespace {

const char* const kAddUsage =
    "usage: ovrazip add ARCHIVE PATH... [--root DIR] [--rebuild] [--temp-files] "
    "[--level normal|maximum|fast|superfast|none] [--no-folders] [--no-paths] [--mask MASK]";
const char* const kRemoveUsage = "usage: ovrazip remove ARCHIVE NAME... [--rebuild] [--temp-files]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "ovrazip: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message, const char* usage) {
  std::fprintf(stderr, "ovrazip: %s\n%s\n", message.c_str(), usage);
  return 2;
}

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

// Opens the archive, creating it as the empty archive when it does not
// exist. A file that is no archive is left as it was.
void OpenForWriting(TOvraZip& zip, const std::string& archive, bool createMissing) {
  if (createMissing && !rtl::os::FileExists(archive) && !rtl::os::DirectoryExists(archive)) {
    rtl::TFileStream created(archive, rtl::fmCreate);
    zip.WriteEmptyArchive(created);
    created.Flush();
  }
  zip.OpenArchiveFile(archive);
  if (!zip.IsZipFile()) throw rtl::Exception("\"" + archive + "\" is not a ZIP archive");
}

template <typename Body>
int Guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace

int RunAdd(const TArgs& args) {
  TAddOptions options;
  const std::string problem = ParseAdd(args, options);
  if (!problem.empty()) return UsageError(problem, kAddUsage);
  return Guarded([&] {
    for (const std::string& path : options.Paths) {
      if (!rtl::os::FileExists(path) && !rtl::os::DirectoryExists(path))
        return Fail("File \"" + path + "\" not found!");
    }
    TOvraZip zip(nullptr);
    OpenForWriting(zip, options.Archive, true);
    zip.SetSaveMethod(options.SaveMethod);
    zip.SetUseTempFiles(options.UseTempFiles);
    zip.SetCompressionType(options.Level);
    zip.SetStoreFolders(options.StoreFolders);
    zip.SetStoreRelativePath(options.StoreRelativePath);
    for (const std::string& given : options.Paths) {
      if (rtl::os::DirectoryExists(given)) {
        zip.AddFolderTree(WithoutFinalDelimiter(given), options.Root, options.Mask, true);
      } else {
        TOvraZipEntries& entries = *zip.EntryList;
        entries.AddFileEntry(given, entries.StripRootFolder(given, options.Root));
      }
    }
    zip.CloseArchive();
    return 0;
  });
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
      return UsageError("unknown option " + word, kRemoveUsage);
    else if (archive.empty())
      archive = word;
    else
      names.push_back(word);
  }
  if (archive.empty()) return UsageError("no archive given", kRemoveUsage);
  if (names.empty()) return UsageError("no entry name given", kRemoveUsage);
  return Guarded([&] {
    TOvraZip zip(nullptr);
    OpenForWriting(zip, archive, false);
    zip.SetSaveMethod(saveMethod);
    zip.SetUseTempFiles(useTempFiles);
    for (const std::string& name : names) {
      if (zip.EntryList->IndexOfName(name) == -1) return Fail("no entry named " + name);
    }
    for (const std::string& name : names) {
      const int index = zip.EntryList->IndexOfName(name);
      if (index != -1) zip.EntryList->RemoveEntry(index);  // -1: named twice
    }
    zip.CloseArchive();
    return 0;
  });
}

int RunSetComment(const std::string& archive, const std::string& text) {
  return Guarded([&] {
    TOvraZip zip(nullptr);
    OpenForWriting(zip, archive, false);
    rtl::TStringList lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.Add(text.substr(start, end - start));
      start = end + 1;
    }
    zip.Comment();  // the comparison in SetComment is against the comment as read
    zip.SetComment(lines);
    zip.CloseArchive();
    return 0;
  });
}
