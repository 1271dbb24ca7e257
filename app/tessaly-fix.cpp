// tessaly-fix: the map repair on the command line, for many maps at once and
// for scripts.
//
//   tessaly-fix MAP...          repair each map in turn
//   tessaly-fix --check MAP...  report what a repair would change; writes nothing
//   tessaly-fix --salvage MAP...  recover a damaged map's intact entries (SalvageCommand.cpp)
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "TessalyVersion.h"
#include "app/MapDocument.h"
#include "app/Repair.h"
#include "app/SalvageCommand.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

using namespace tessaly;

namespace {

const std::string Version = std::string("tessaly-fix ") + kTessalyVersion;
const char* const Usage =
    "Usage: tessaly-fix MAP...\n"
    "       tessaly-fix --check MAP...\n"
    "       tessaly-fix --salvage [--force] MAP...\n"
    "Repairs MindManager maps (.mmap) that fail to open: empties the first\n"
    "DocumentPath value in each map's Document.xml, keeping the original as MAP.bak.\n"
    "\n"
    "  --check    tell for each map whether it needs the fix; writes nothing\n"
    "  --salvage  write the intact entries of each damaged map, repaired, into\n"
    "             NAME.salvaged.mmap beside it (--force replaces one); one line\n"
    "             per map: salvaged MAP NEW \"K of N entries\", skipped or failed\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 every map repaired (with --check: none needs the fix),\n"
    "1 a repair failed (with --check: some map needs the fix), 2 usage error,\n"
    "3 with --check: some map could not be read.\n";

const int ExitOk = 0;
const int ExitFailed = 1;
const int ExitUsage = 2;
const int ExitCheckError = 3;

// The repair's messages break lines with CR LF; the console gets its own
// line ends (text mode turns "\n" into CR LF where that is the custom).
void PrintMessage(FILE* out, const std::string& message) {
  size_t start = 0;
  for (;;) {
    const size_t end = message.find("\r\n", start);
    std::fputs(message.substr(start, end - start).c_str(), out);
    std::fputc('\n', out);
    if (end == std::string::npos) break;
    start = end + 2;
  }
}

int UsageError(const std::string& what) {
  std::fprintf(stderr, "tessaly-fix: %s\nTry 'tessaly-fix --help' for more information.\n",
               what.c_str());
  return ExitUsage;
}

int RepairAll(const std::vector<std::string>& maps) {
  int status = ExitOk;
  for (const std::string& map : maps) {
    TRepairOutcome outcome;
    try {
      outcome = RepairMapFile(map);
    } catch (const std::exception& e) {
      outcome.Message = e.what();
    }
    PrintMessage(outcome.Success ? stdout : stderr,
                 outcome.Success ? outcome.Message : WithSalvageHint(map, outcome.Message));
    if (!outcome.Success) status = ExitFailed;
  }
  return status;
}

// Output that could not be written is a failure, not a silent success.
int Flushed(int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("tessaly-fix: cannot write the output\n", stderr);
    return status == ExitOk ? ExitFailed : status;
  }
  return status;
}

enum class TVerdict { NeedsFix, Ok, Error };

struct TCheck {
  TVerdict Verdict = TVerdict::Error;
  std::string Detail;  // the current value, or the error's message
};

TCheck Error(const std::string& message) { return {TVerdict::Error, message}; }

// Reads the map through a read-only stream of our own: nothing is written.
TCheck CheckMap(const std::string& map) {
  try {
    ovrazip::TOvraZip zip(nullptr);
    zip.OpenReadOnly(map);
    if (!zip.IsZipFile()) return Error("not a ZIP archive");
    const std::string document = ReadDocument(zip);  // the entry the repair edits

    size_t begin = 0, end = 0;
    if (!FindDocumentPath(document, begin, end))
      return Error("DocumentPath not found in Document.xml");
    const std::string value = document.substr(begin, end - begin);
    return {value.empty() ? TVerdict::Ok : TVerdict::NeedsFix, value};
  } catch (const rtl::Exception& e) {
    return Error(e.Message());
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

int CheckAll(const std::vector<std::string>& maps) {
  bool needsFix = false;
  bool error = false;
  for (const std::string& map : maps) {
    const TCheck check = CheckMap(map);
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
  return error ? ExitCheckError : needsFix ? ExitFailed : ExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  rtl::os::PrepareCommandLine(argc, argv, rtl::os::Wildcards::Expand);
  const std::vector<std::string> salvageArgs(argv + 1, argv + argc);
  for (const std::string& arg : salvageArgs) {
    if (arg == "--") break;
    if (arg == "--salvage") return Flushed(SalvageMaps(salvageArgs));
  }
  bool check = false;
  bool optionsEnded = false;
  std::vector<std::string> maps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      maps.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(Usage, stdout);
      return Flushed(ExitOk);
    } else if (arg == "--version") {
      std::puts(Version.c_str());
      return Flushed(ExitOk);
    } else if (arg == "--check") {
      check = true;
    } else {
      return UsageError("unknown option '" + arg + "'");
    }
  }
  if (maps.empty()) return UsageError("no map file given");
  const int status = check ? CheckAll(maps) : RepairAll(maps);
  return Flushed(status);
}
