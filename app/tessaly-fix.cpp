// tessaly-fix: the map repair on the command line, for many maps at once and
// for scripts. One tab-separated row per map on standard output.
//
//   tessaly-fix [--force] [--recursive] MAP|FOLDER...  repair each map in turn
//   tessaly-fix --check MAP...    report what a repair would change; writes nothing
//   tessaly-fix --restore MAP...  put MAP.bak back as the map
//   tessaly-fix --salvage MAP...  recover a damaged map's intact entries (SalvageCommand.cpp)
#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "TessalyVersion.h"
#include "app/ComFun.h"
#include "app/MapDocument.h"
#include "app/Repair.h"
#include "app/SalvageCommand.h"
#include "rtl/AnsiStrings.h"
#include "rtl/CommandLine.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Signals.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"

using namespace tessaly;

namespace {

// Runs the repair, check, restore or salvage over the maps named on the command line and turns the
// results into rows and an exit status. main sends a line with --salvage to its own parser;
// otherwise it parses the options, settles the mode and has ExpandArguments make the list of maps.
// RepairAll, RestoreAll or CheckAll then works through that list in order, one row per map, so a
// map that fails does not stop the rest. Rows go to standard output, usage errors and summaries to
// standard error, and Flushed has the last word on the status.
const std::string Version = std::string("tessaly-fix ") + kTessalyBuildVersion;
const char* const Usage =
    "Usage: tessaly-fix [--force] [--recursive] [--keep-entries] [--threads N] MAP|FOLDER...\n"
    "       tessaly-fix --check [--recursive] MAP|FOLDER...\n"
    "       tessaly-fix --restore MAP...\n"
    "       tessaly-fix --salvage [--force] MAP...\n"
    "Repairs MindManager maps (.mmap) that fail to open: empties the first\n"
    "DocumentPath value in each map's Document.xml, keeping the original as MAP.bak.\n"
    "A map is replaced only by a repaired map read back in full; a map that needs\n"
    "no fix is left as it is, and an existing MAP.bak is never overwritten by it.\n"
    "\n"
    "  --force          repair maps that need no fix too (their MAP.bak is kept)\n"
    "  -r, --recursive  a FOLDER means every *.mmap below it (any letter case)\n"
    "  --keep-entries   the faithful repair: only Document.xml's data is replaced;\n"
    "                   every other entry stays as it is, with its time, attributes,\n"
    "                   extra fields and comment (the default unpacks the map and\n"
    "                   packs it again)\n"
    "  --threads N      pack and unpack with N threads at once (default: one per\n"
    "                   core; 1 works serially); the map written is the same\n"
    "  --check          tell for each map whether it needs the fix; writes nothing\n"
    "  --restore        put MAP.bak back as the map (MAP.bak stays)\n"
    "  --salvage        write the intact entries of each damaged map, repaired, into\n"
    "                   NAME.salvaged.mmap beside it (--force replaces one); one line\n"
    "                   per map: salvaged MAP NEW \"K of N entries\" (\", D not as the\n"
    "                   directory records\" when D are other versions), skipped or failed\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "One line per map on standard output, its fields separated by tabs:\n"
    "  repaired MAP MAP.bak | skipped MAP no fix needed | failed MAP DETAIL\n"
    "  restored MAP MAP.bak (--restore)\n"
    "  needs fix MAP VALUE | ok MAP | error MAP DETAIL (--check)\n"
    "With more than one map, a last line on standard error:\n"
    "  tessaly-fix: N repaired, N skipped, N failed\n"
    "\n"
    "Exit status: 0 no map failed (with --check: none needs the fix), 1 a map\n"
    "failed (with --check: some map needs the fix), 2 usage error, 3 with --check:\n"
    "some map could not be read.\n";

const int ExitOk = 0;
const int ExitFailed = 1;
const int ExitUsage = 2;
// Kept apart from ExitFailed because with --check a 1 already means that a map needs the fix.
const int ExitCheckError = 3;

// Returns the status so that a caller can print the error and leave in one statement.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "tessaly-fix: %s\nTry 'tessaly-fix --help' for more information.\n",
               what.c_str());
  return ExitUsage;
}

void PrintRow(const char* what, const std::string& map, const std::string& detail) {
  std::printf("%s\t%s\t%s\n", what, map.c_str(), detail.c_str());
  // Flushed per row, so a reader at the other end of a pipe sees each map as it is done and not in
  // blocks at the end of a long batch.
  std::fflush(stdout);
}

// A map given, or the reason it cannot be taken as one.
struct TMapArgument {
  // Also what the row shows, so it stays as it was given or reached.
  std::string Path;
  std::string Refusal;  // empty: a map to work on
};

bool IsMapName(const std::string& name) {
  const std::string extension = ".mmap";
  // The length test keeps the subtraction from wrapping round on short names and refuses a bare
  // ".mmap"; "A.MMAP" passes.
  return name.size() > extension.size() &&
         rtl::AnsiSameText(name.substr(name.size() - extension.size()), extension);
}

std::string WithoutTrailingDelimiters(std::string path) {
  // Stops at one character so that the root "/" survives; "maps//" becomes "maps". CollectMaps
  // adds its own delimiter to the result.
  while (path.size() > 1 && (path.back() == rtl::os::PathDelim || path.back() == '/'))
    path.pop_back();
  return path;
}

// Every *.mmap below folder, names in byte order at each level; a folder
// reached again through a link is not walked twice.
void CollectMaps(const std::string& folder, std::set<rtl::os::TFileIdentity>& walked,
                 std::vector<TMapArgument>& maps) {
  rtl::os::TFileIdentity identity;
  // The folder is entered in walked before its items are visited, so a link back to a parent ends
  // here instead of recursing for ever. A folder whose identity cannot be read adds no maps.
  if (!rtl::os::GetFileIdentity(folder, identity) || !walked.insert(identity).second) return;
  std::vector<rtl::os::TSearchRec> items;
  {
    // The block ends the search before the recursion below, so that a deep tree does not keep one
    // search alive per level.
    rtl::os::TFileSearch search(folder + rtl::os::PathDelim + "*", rtl::os::faAnyFile);
    for (rtl::os::TSearchRec item; search.Next(item);)
      if (item.Name != "." && item.Name != "..") items.push_back(item);
  }
  // Makes the order of the rows independent of the order in which the search delivers the names.
  // Folders and maps are sorted together, and capitals come before small letters: "B.mmap" before
  // "a.mmap".
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return a.Name < b.Name; });
  for (const rtl::os::TSearchRec& item : items) {
    const std::string path = folder + rtl::os::PathDelim + item.Name;
    // Tested before the name, so a folder called "old.mmap" is walked and not taken as a map.
    if ((item.Attr & rtl::os::faDirectory) != 0)
      CollectMaps(path, walked, maps);
    else if (IsMapName(item.Name))
      maps.push_back({path, ""});
  }
}

// The maps the arguments name, each file once however it was reached.
std::vector<TMapArgument> ExpandArguments(const std::vector<std::string>& args, bool recursive) {
  std::vector<TMapArgument> found;
  // Shared by all arguments: a folder given twice, or given along with its parent, is walked once.
  std::set<rtl::os::TFileIdentity> walked;
  for (const std::string& arg : args) {
    // Anything that is not a folder is taken as given, whatever its extension and even if it does
    // not exist; the work on it then reports the trouble in its row.
    if (!rtl::os::DirectoryExists(arg))
      found.push_back({arg, ""});
    else if (recursive)
      CollectMaps(WithoutTrailingDelimiters(arg), walked, found);
    else
      found.push_back({arg, "a folder: give --recursive to take the maps below it"});
  }
  std::vector<TMapArgument> maps;
  std::set<rtl::os::TFileIdentity> seen;
  std::set<std::string> seenNames;  // for names of no file
  for (TMapArgument& map : found) {
    rtl::os::TFileIdentity identity;
    // Files are told apart by identity: "a.mmap" and "./a.mmap" give one row, under the path that
    // came first. Refused folders and paths without an identity are compared by spelling, so two
    // spellings of a missing file give two rows.
    const bool first = map.Refusal.empty() && rtl::os::GetFileIdentity(map.Path, identity)
                           ? seen.insert(identity).second
                           : seenNames.insert(map.Path).second;
    if (first) maps.push_back(std::move(map));
  }
  return maps;
}

// Done counts repaired or restored maps, depending on the mode.
struct TTally {
  int Done = 0, Skipped = 0, Failed = 0;
};

int Finish(const TTally& tally, size_t maps, const char* done, bool withSkipped) {
  if (maps > 1) {
    // Rows still in the buffer must go out first, or the summary could appear above them when both
    // streams share a terminal.
    std::fflush(stdout);
    if (withSkipped)
      std::fprintf(stderr, "tessaly-fix: %d %s, %d skipped, %d failed\n", tally.Done, done,
                   tally.Skipped, tally.Failed);
    else
      std::fprintf(stderr, "tessaly-fix: %d %s, %d failed\n", tally.Done, done, tally.Failed);
  }
  // Skipped maps do not count against the status.
  return tally.Failed > 0 ? ExitFailed : ExitOk;
}

// Status and Success keep their defaults, which already say failed.
TRepairOutcome Failure(const std::string& detail) {
  TRepairOutcome outcome;
  outcome.Detail = detail;
  return outcome;
}

// options is a copy, so the settings made for the batch stay in here.
int RepairAll(const std::vector<TMapArgument>& maps, TRepairOptions options) {
  RemoveStaleWorkItems();
  // The remover set below gets work folders only when they do not go to the trash.
  options.TrashWorkFolder = false;
  // One set of threads for the whole batch, not three started per map.
  options.Pool = std::make_shared<rtl::TThreadPool>(options.Threads);
  // Its destructor waits for the removals, so the work folders are gone when this function
  // returns, though the summary may be printed before that.
  TWorkFolderRemover remover;
  options.Remover = &remover;
  TTally tally;
  for (const TMapArgument& map : maps) {
    // Starts as the refusal's failure and is replaced only when there is a map to work on.
    TRepairOutcome outcome = Failure(map.Refusal);
    if (map.Refusal.empty()) {
      try {
        outcome = RepairMapFile(map.Path, options);
      } catch (const std::exception& e) {
        // An exception costs this map a failed row; the batch goes on with the next one.
        outcome = Failure(e.what());
      }
    }
    switch (outcome.Status) {
      case TRepairStatus::Repaired:
        PrintRow("repaired", map.Path, outcome.Detail);
        ++tally.Done;
        break;
      case TRepairStatus::Skipped:
        PrintRow("skipped", map.Path, outcome.Detail);
        ++tally.Skipped;
        break;
      case TRepairStatus::Failed:
        // The hint may read the map once more, which is why it is sought for failed maps only.
        PrintRow("failed", map.Path, WithSalvageHint(map.Path, outcome.Detail));
        ++tally.Failed;
        break;
    }
  }
  return Finish(tally, maps.size(), "repaired", true);
}

int RestoreAll(const std::vector<TMapArgument>& maps) {
  TTally tally;
  for (const TMapArgument& map : maps) {
    const TRepairOutcome outcome =
        map.Refusal.empty() ? RestoreMapFile(map.Path) : Failure(map.Refusal);
    PrintRow(outcome.Success ? "restored" : "failed", map.Path, outcome.Detail);
    // The conditional yields the counter itself, not a copy, so the increment lands in tally.
    ++(outcome.Success ? tally.Done : tally.Failed);
  }
  return Finish(tally, maps.size(), "restored", false);
}

// Output that could not be written is a failure, not a silent success.
int Flushed(int status) {
  // Output is buffered, so a full disk may show only at this flush; ferror also reports a write
  // that failed earlier in the run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("tessaly-fix: cannot write the output\n", stderr);
    // Only a success is turned into a failure: a 3 from --check stays 3.
    return status == ExitOk ? ExitFailed : status;
  }
  return status;
}

enum class TVerdict { NeedsFix, Ok, Error };

struct TCheck {
  // Error until a check has proved otherwise.
  TVerdict Verdict = TVerdict::Error;
  std::string Detail;  // the current value, or the error's message
};

TCheck Error(const std::string& message) { return {TVerdict::Error, message}; }

// Reads the map through a read-only stream of our own: nothing is written.
TCheck CheckMap(const std::string& map) {
  try {
    ovrazip::TOvraZip zip(nullptr);
    // False means no archive at all; a damaged one raises and is reported by the handlers below
    // with its own message.
    if (!OpenUndamagedMap(zip, map)) return Error("not a ZIP archive");
    const std::string document = ReadDocument(zip);  // the entry the repair edits

    size_t begin = 0, end = 0;
    if (!FindDocumentPath(document, begin, end))
      return Error("DocumentPath not found in Document.xml");
    const std::string value = document.substr(begin, end - begin);
    // The same test as the repair's: begin equal to end gives an empty value and Ok, while begin
    // 120 and end 134 give a value of 14 bytes and NeedsFix.
    return {value.empty() ? TVerdict::Ok : TVerdict::NeedsFix, value};
  } catch (const rtl::Exception& e) {
    return Error(e.Message());
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

// Prints no summary, whatever the number of maps; the two flags are all that the status needs.
int CheckAll(const std::vector<TMapArgument>& maps) {
  bool needsFix = false;
  bool error = false;
  for (const TMapArgument& argument : maps) {
    const std::string& map = argument.Path;
    const TCheck check = argument.Refusal.empty() ? CheckMap(map) : Error(argument.Refusal);
    switch (check.Verdict) {
      case TVerdict::NeedsFix:
        std::printf("needs fix\t%s\t%s\n", map.c_str(), check.Detail.c_str());
        needsFix = true;
        break;
      case TVerdict::Ok:
        std::printf("ok\t%s\n", map.c_str());
        break;
      case TVerdict::Error:
        std::printf("error\t%s\t%s\n", map.c_str(), WithSalvageHint(map, check.Detail).c_str());
        error = true;
        break;
    }
  }
  // An error outranks a needed fix: one unreadable map among several that need fixing gives 3, not
  // 1.
  return error ? ExitCheckError : needsFix ? ExitFailed : ExitOk;
}

enum class TMode { Repair, Check, Restore };

// Serves the option table as a yes or no test; the number is dropped here and parsed again in
// main.
bool IsThreadCount(const std::string& text) {
  int threads = 0;
  return rtl::ParseThreadCount(text, threads);
}

// --salvage is missing because main hands a line containing it to Salvage before this table is
// used.
const std::vector<rtl::TOption> kRepairOptions = {
    {.Long = "help", .Short = 'h', .Ends = true},
    {.Long = "version", .Ends = true},
    {.Long = "check"},
    {.Long = "restore"},
    {.Long = "force"},
    {.Long = "recursive", .Short = 'r'},
    {.Long = "keep-entries"},
    {.Long = "threads", .Value = "a number", .Valid = IsThreadCount},
};

// Narrower than the repair's table on purpose of the mode: --recursive or --threads beside
// --salvage is a usage error.
const std::vector<rtl::TOption> kSalvageOptions = {{.Long = "salvage"}, {.Long = "force"}};

const char* const NoMap = "no map file given";

std::string FaultText(const rtl::TUsageFault& fault) {
  switch (fault.Kind) {
    case rtl::TUsageFault::MissingValue:
      // Value doubles as the wording: "--threads needs a number".
      return fault.Name + " needs " + fault.Option->Value;
    case rtl::TUsageFault::InvalidValue:  // of --threads, the one value checked
      return fault.Name + " needs a number from 1 to " + std::to_string(rtl::kMostThreads) +
             ", not '" + fault.Value + "'";
    // Both kinds leave the switch for the general message, which quotes the fault's word.
    case rtl::TUsageFault::UnknownOption:
    case rtl::TUsageFault::UnwantedValue:
      break;
  }
  return "unknown option '" + fault.Word + "'";
}

// The mode that --check or --restore picks, in the order given; false when
// both are.
bool PickMode(const rtl::TCommandLine& line, TMode& mode) {
  for (const rtl::TOption* option : line.Given()) {
    const std::string name = option->Long;
    if (name != "check" && name != "restore") continue;
    const TMode wanted = name == "check" ? TMode::Check : TMode::Restore;
    // Repeating one mode is accepted; with --check --restore the second option finds mode already
    // at Check and is turned down.
    if (mode != TMode::Repair && mode != wanted) return false;
    mode = wanted;
  }
  return true;
}

// --salvage reads the whole line by its own table, wherever it stands.
int Salvage(const std::vector<std::string>& words) {
  // The table names --salvage too, since the words still contain it.
  rtl::TCommandLine line(kSalvageOptions, rtl::TShortOptions::Alone);
  if (!line.Parse(words))
    return UsageError("--salvage takes --force and maps, not '" + line.Fault().Word + "'");
  if (line.Operands().empty()) return UsageError(NoMap);
  return SalvageMaps(line.Operands(), line.Has("force"));
}

}  // namespace

// The order of the steps decides which message wins when a line has several faults, and no map is
// touched until the whole line has been accepted.
int main(int argc, char** argv) {
  rtl::os::PrepareCommandLine(argc, argv, rtl::os::Wildcards::Expand);
  rtl::RemoveStagedOnInterrupt();
  const std::vector<std::string> words = rtl::ProgramWords(argc, argv);
  if (rtl::GivesOption(words, "--salvage")) return Flushed(Salvage(words));
  rtl::TCommandLine line(kRepairOptions, rtl::TShortOptions::Alone);
  const bool parsed = line.Parse(words);
  // Each refusal as the words are read: the clash comes before a fault after it.
  TMode mode = TMode::Repair;
  if (!PickMode(line, mode)) return UsageError("--check and --restore cannot be combined");
  if (!parsed) return UsageError(FaultText(line.Fault()));
  // Help and version are answered before the rules on combinations and operands, so they work
  // without a map.
  if (line.Has("help")) {
    std::fputs(Usage, stdout);
    return Flushed(ExitOk);
  }
  if (line.Has("version")) {
    std::puts(Version.c_str());
    return Flushed(ExitOk);
  }
  if (line.Has("force") && mode != TMode::Repair)
    return UsageError("--force goes with a repair only");
  if ((line.Has("keep-entries") || line.Has("threads")) && mode != TMode::Repair)
    return UsageError("--keep-entries and --threads go with a repair only");
  if (line.Operands().empty()) return UsageError(NoMap);
  // Comes after the usage checks, so a refused line walks no folders. The list can be empty, as
  // for a folder without maps under --recursive; the run then prints no row and ends with 0.
  const std::vector<TMapArgument> maps = ExpandArguments(line.Operands(), line.Has("recursive"));
  switch (mode) {
    case TMode::Check:
      return Flushed(CheckAll(maps));
    case TMode::Restore:
      return Flushed(RestoreAll(maps));
    case TMode::Repair:
      break;
  }
  TRepairOptions options;
  options.KeepEntries = line.Has("keep-entries");
  // The result can be ignored because IsThreadCount passed this text during parsing. Without the
  // option Threads stays 0, the hardware's count.
  if (line.Has("threads")) rtl::ParseThreadCount(line.Value("threads"), options.Threads);
  // With --force a map whose value is already empty is repaired like the others.
  options.SkipWhenFixed = !line.Has("force");
  return Flushed(RepairAll(maps, options));
}
