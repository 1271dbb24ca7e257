// ovrazip add | remove | comment --set: the writing half of the tool.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/ArchiveFiles.h"
#include "OvraZip/OvraZip.h"
#include "format/Errors.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "rtl/StagedFile.h"
#include "tool/AddPlan.h"
#include "tool/CommandLine.h"
#include "tool/Commands.h"
#include "tool/Passwords.h"
#include "tool/ToolSupport.h"

using namespace ovrazip;

namespace {

using tool::Fail;
using tool::TAddOptions;

// A folder's last-write time; one that has no DOS form counts as none.
rtl::TDateTime FolderDate(uint32_t dosTimeDate) {
  // Without this catch, one odd folder date would raise out of the queueing in RunAdd and end the
  // whole add.
  try {
    return DosDateTimeToDateTime(dosTimeDate);
  } catch (const rtl::EConvertError&) {
    return 0;
  }
}

// Matches the whole word with its case, so "Fast" is refused. level is written only on a match and
// otherwise keeps its earlier value.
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

// -0 to -9 as zip takes them: each digit a --level, by the zlib level each
// level stands for (none 0, fast 1, normal 6, maximum 9).
TArgs WithDigitLevels(const TArgs& args) {
  static const char* const kByDigit[] = {"none",   "fast",   "fast",    "fast",    "normal",
                                         "normal", "normal", "maximum", "maximum", "maximum"};
  TArgs words;
  bool options = true;
  for (const std::string& word : args) {
    options = options && word != "--";
    const bool digit =
        options && word.size() == 2 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
    words.push_back(digit ? std::string("--level=") + kByDigit[word[1] - '0'] : word);
  }
  return words;
}

// Fills options from the command line; an error text when it does not make
// a command.
std::string ReadAddOptions(const tool::TCommandLine& line, TAddOptions& options) {
  const std::vector<std::string>& operands = line.Operands();
  if (operands.empty()) return "no archive given";
  if (operands.size() < 2) return "no file or folder given";
  options.Archive = operands[0];
  for (auto path = operands.begin() + 1; path != operands.end(); ++path)
    for (const std::string& name : rtl::os::ExpandWildcards(*path)) options.Paths.push_back(name);
  options.Root = line.Value("root");
  if (line.Has("root") && options.Root.empty()) return "--root needs a folder";
  if (line.Has("mask")) options.Mask = line.Value("mask");
  try {
    rtl::MatchesFileMask(std::string(), options.Mask);
  } catch (const rtl::EMaskException& e) {
    return e.what();
  }
  if (line.Has("level") && !ParseLevel(line.Value("level"), options.Level))
    return "--level needs one of normal, maximum, fast, superfast, none";
  if (line.Has("method")) {
    const TMethodFacts* method = FindMethodWord(line.Value("method"));
    if (method == nullptr) return "--method needs one of store, deflate, bzip2, lzma, zstd, xz";
    if (!MethodAvailable(method->Number))
      return "--method " + line.Value("method") + ": " + MethodRefusal(method->Number, "");
    options.Method = method->Number;
  }
  if (const std::string error = tool::ReadThreads(line, options.Threads); !error.empty())
    return error;
  if (line.Has("rebuild")) options.SaveMethod = RebuildAll;
  options.Verbose = line.Has("verbose");
  options.UseTempFiles = line.Has("temp-files");
  options.StoreFolders = !line.Has("no-folders");
  options.StoreRelativePath = !line.Has("no-paths");
  options.UnixModes = !line.Has("no-modes");
  return std::string();
}

// Shows what the writing events report on the progress line.
void AttachProgress(TOvraZip& zip, tool::TProgressLine& progress) {
  // The handlers refer to the caller's progress object, which must outlive the events. The percent
  // helper below is a local of this function, so the handlers that use it hold a copy.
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

// The archive's lock, held from before the archive is read to the end of
// its change, so that another writer cannot change it in between.
std::shared_ptr<rtl::TFileLock> LockForWriting(const std::string& path) {
  return LockArchive(path, [&path] {
    tool::Note("waiting for another program to finish changing " + tool::EscapeName(path));
  });
}

// An archive that the add creates: staged beside its name and put there
// only when the add succeeds, so that a failure, a signal or a kill leaves
// nothing under that name.
class TNewArchive {
 public:
  explicit TNewArchive(const std::string& path) : FPath(path) {
    RemoveStagedLeftovers(path);  // what killed adds to it left
    FStaged = rtl::TStagedFile::Create(path, kStagedPattern, rtl::kNewFile);
    if (!FStaged) Failed();
  }
  // The new archive's stream, an empty archive to begin with.
  std::unique_ptr<rtl::TStream> Stream() {
    std::unique_ptr<rtl::TStream> stream = FStaged->TakeStream();
    TOvraZip maker(nullptr);
    maker.WriteEmptyArchive(*stream);
    return stream;
  }
  // After the stream is gone.
  void Commit() {
    if (!FStaged->Commit()) Failed();
  }

 private:
  [[noreturn]] void Failed() const {
    throw rtl::EWriteError("Cannot create the archive " + FPath + ": " +
                           rtl::os::ErrorText(rtl::os::LastError()));
  }
  std::string FPath;
  std::unique_ptr<rtl::TStagedFile> FStaged;
};

// zip's line for an entry added: "adding: NAME (deflated N%)", or
// "(stored 0%)"; another method is named by its word, "(zstd N%)".
std::string AddedLine(const TOvraZipEntriesEntry& entry) {
  const std::string name = "adding: " + tool::EscapeName(entry.FileName());
  const uint64_t size = entry.UncompressedSize(), packed = entry.CompressedSize();
  const uint16_t method = entry.CompressionMethod();
  if (method == kMethodAes) return name + " (encrypted)";
  if (method == kMethodStored) return name + " (stored 0%)";
  // Rounded to the nearest percent, as zip does; a grown entry gives less than 0.
  const long saved =
      size == 0 ? 0 : std::lround(100.0 * (static_cast<double>(size) - packed) / size);
  const std::string how = method == kMethodDeflated ? "deflated" : FindMethod(method)->Word;
  return name + " (" + how + " " + std::to_string(saved) + "%)";
}

// The lines of the items added, in their order, each entry once (a folder
// may stand as an item and as the parent of one).
void PrintAdded(TOvraZip& zip, const std::vector<tool::TAddItem>& items) {
  std::set<int> shown;
  for (const tool::TAddItem& item : items) {
    std::string name = item.Name;
    for (char& c : name) c = c == rtl::os::PathDelim ? '/' : c;
    if (item.Folder && (name.empty() || name.back() != '/')) name += '/';
    const int index = zip.EntryList().IndexOfName(name);
    if (index == -1 || !shown.insert(index).second) continue;
    const std::string line = AddedLine(*zip.EntryList().GetEntry(index));
    std::printf("%s\n", line.c_str());
  }
  if (std::fflush(stdout) != 0) throw rtl::EWriteError("cannot write the names");
}

}  // namespace

int RunAdd(const TArgs& args) {
  tool::TCommandLine line("add");
  if (auto status = line.Read(WithDigitLevels(args))) return *status;
  TAddOptions options;
  const std::string problem = ReadAddOptions(line, options);
  if (!problem.empty()) return tool::CommandUsageError("add", problem);
  if (!line.Has("encrypt") && (line.Has("password-file") || line.Has("password-stdin")))
    return tool::CommandUsageError("add", "a password is for --encrypt");
  if (const std::string error = tool::CheckPasswordOptions(line, options.Archive); !error.empty())
    return tool::CommandUsageError("add", error);
  std::vector<tool::TAddItem> items;
  if (const int status = tool::PlanAdd(options, items); status != 0) return status;
  TOvraZip zip(nullptr);
  if (line.Has("encrypt"))
    if (const std::string error = tool::UseEncryptionPassword(line, zip); !error.empty())
      return Fail(error);

  const auto lock = LockForWriting(options.Archive);
  std::optional<TNewArchive> created;
  if (!rtl::os::FileExists(options.Archive) && !rtl::os::DirectoryExists(options.Archive))
    created.emplace(options.Archive);
  if (created)
    zip.OpenArchiveStream(created->Stream());
  else if (!tool::OpenForWriting(zip, options.Archive))
    return 1;
  tool::TProgressLine progress;
  AttachProgress(zip, progress);
  zip.SetSaveMethod(options.SaveMethod);
  zip.SetUseTempFiles(options.UseTempFiles);
  zip.SetCompressionType(options.Level);
  zip.SetPackMethod(options.Method);
  zip.SetThreads(options.Threads);
  zip.SetStoreFolders(options.StoreFolders);
  zip.SetStoreRelativePath(options.StoreRelativePath);
  zip.SetUnixModes(options.UnixModes);
  TOvraZipEntries& entries = zip.EntryList();
  entries.AddAsOneChange([&] {
    // Files are read and deflated ahead on the threads, written in this order.
    for (const tool::TAddItem& item : items) {
      if (item.Folder) {
        entries.QueueFolderEntries(item.Name, static_cast<uint16_t>(item.Attr & 0xFFFF),
                                   FolderDate(item.Time), item.Path);
      } else if (item.Found) {
        const rtl::os::TSearchRec found{std::string(), item.Attr, item.Time, 0};
        entries.QueueFileEntry(item.Path, item.Name, &found);
      } else {
        entries.QueueFileEntry(item.Path, item.Name);
      }
    }
  });
  progress.Clear();
  if (options.Verbose) PrintAdded(zip, items);
  zip.CloseArchive();
  if (created) created->Commit();
  return 0;
}

// Marks the entries that names choose: a name without mask characters
// exactly that entry, a mask those it matches. An exit status when nothing
// is to be removed: 1 for a name not in the archive (reported).
std::optional<int> MarkNamed(TOvraZip& zip, const std::vector<std::string>& names,
                             std::vector<std::string>& unmatched) {
  std::vector<std::string> masks;
  for (const std::string& name : names) {
    if (tool::IsMask(name)) {
      masks.push_back(name);
    } else if (zip.EntryList().IndexOfName(name) == -1) {
      return Fail("no entry named " + tool::EscapeName(name));
    }
  }
  if (!masks.empty()) {
    unmatched = tool::SelectByMasks(zip, masks);
  } else {
    for (TOvraZipEntriesEntry& entry : zip.EntryList()) entry.Marked = false;
  }
  for (const std::string& name : names)
    if (!tool::IsMask(name))
      zip.EntryList().GetEntry(zip.EntryList().IndexOfName(name))->Marked = true;
  return std::nullopt;
}

int RunRemove(const TArgs& args) {
  tool::TCommandLine line("remove");
  if (auto status = line.Read(args)) return *status;
  const std::vector<std::string>& operands = line.Operands();
  if (operands.empty()) return tool::CommandUsageError("remove", "no archive given");
  if (operands.size() < 2) return tool::CommandUsageError("remove", "no entry name given");
  const std::string& archive = operands[0];
  std::vector<std::string> names;
  for (auto given = operands.begin() + 1; given != operands.end(); ++given) {
    std::string name;
    if (const std::string error = tool::ReadMask(*given, name); !error.empty())
      return tool::CommandUsageError("remove", error);
    names.push_back(tool::IsMask(name) ? name : *given);
  }

  const auto lock = LockForWriting(archive);
  TOvraZip zip(nullptr);
  if (!tool::OpenForWriting(zip, archive)) return 1;
  std::vector<std::string> unmatched;
  if (auto status = MarkNamed(zip, names, unmatched)) return *status;
  tool::TProgressLine progress;
  AttachProgress(zip, progress);
  zip.SetSaveMethod(line.Has("rebuild") ? RebuildAll : FastSave);
  zip.SetUseTempFiles(line.Has("temp-files"));
  TOvraZipEntries& entries = zip.EntryList();
  for (int index = entries.Count() - 1; index >= 0; --index)
    if (entries.GetEntry(index)->Marked) entries.RemoveEntry(index);
  progress.Clear();
  zip.CloseArchive();
  for (const std::string& mask : unmatched)
    tool::Note("no entry matches " + tool::EscapeName(mask));
  return unmatched.empty() ? 0 : 11;
}

int RunSetComment(const std::string& archive, const std::string& text) {
  const auto lock = LockForWriting(archive);
  TOvraZip zip(nullptr);
  if (!tool::OpenForWriting(zip, archive)) return 1;
  rtl::TStringList lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // each line gets CR LF anyway
    lines.Add(line);
    start = end + 1;
  }
  zip.Comment();  // the new comment is compared with the one read
  zip.SetComment(lines);
  zip.CloseArchive();
  return 0;
}
