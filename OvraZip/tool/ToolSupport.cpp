#include "tool/ToolSupport.h"

#include <climits>
#include <cstdio>
#include <memory>

#include "OvraZip/ZipErrors.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"
#include "tool/CommandLine.h"

namespace tool {

int Fail(const std::string& message) {
  Note(message);
  return 1;
}

void Note(const std::string& message) { std::fprintf(stderr, "ovrazip: %s\n", message.c_str()); }

int UsageError(const std::string& message) {
  if (!message.empty()) Note(message);
  const char* lead = "usage:";
  for (const TCommand& command : Commands()) {
    std::fprintf(stderr, "%-6s ovrazip %s %s\n", lead, command.Name, command.Synopsis);
    lead = "";
  }
  std::fputs("       ovrazip help [COMMAND] | --help | --version\n", stderr);
  return 2;
}

TProgressLine::TProgressLine() : FEnabled(rtl::os::StdErrIsTerminal()) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::Attach(TOvraZip& zip) {
  if (!FEnabled) return;
  zip.SetOnZipOpen([this](TOvraZip&, int32_t current, int32_t total) {
    if (current % 256 == 0 || current + 1 == total)
      Show("reading directory: " + std::to_string(current + 1) + "/" + std::to_string(total));
  });
  zip.SetOnDecompressFile([this](TOvraZip&, int32_t current, int32_t total) {
    const int64_t percent = total > 0 ? int64_t{current} * 100 / total : 100;
    Show(FSubject + ": " + std::to_string(percent) + "%");
  });
}

void TProgressLine::Show(const std::string& text) {
  if (!FEnabled) return;
  std::string line = text.size() > 76 ? "..." + text.substr(text.size() - 73) : text;
  std::fprintf(stderr, "\r%-76s\r", EscapeName(line).c_str());
  std::fflush(stderr);
  FShown = true;
}

void TProgressLine::Clear() {
  if (!FEnabled || !FShown) return;
  std::fprintf(stderr, "\r%-76s\r", "");
  std::fflush(stderr);
  FShown = false;
}

std::string ReadThreads(const TCommandLine& line, int& threads) {
  if (!line.Has("threads")) return std::string();
  if (!rtl::ParseThreadCount(line.Value("threads"), threads))
    return "--threads needs a number from 1 to 256";
  return std::string();
}

namespace {

// Runs open and reports what went wrong: its error, or a file that holds no
// archive.
template <class F>
bool OpenOrFail(TOvraZip& zip, const std::string& path, bool quiet, F&& open) {
  try {
    open();
  } catch (const std::exception& e) {
    zip.CloseArchive();
    Fail(e.what());
    return false;
  }
  if (!zip.IsZipFile()) {
    Fail("not a ZIP archive: " + path);
    return false;
  }
  if (zip.FoundByScan() && !quiet)
    Note("warning: " + EscapeName(path) +
         " has no central directory; its entries were found by scanning local headers");
  const TOvraZip::TDirectoryFacts facts = zip.DirectoryFacts();
  if (facts.CountFromDirectorySize && !quiet)
    Note("warning: " + EscapeName(path) + " holds " + std::to_string(zip.EntryList().Count()) +
         " entries, more than the " + std::to_string(facts.EndRecordEntries) +
         " its end record counts; all were read, as its directory's size says");
  return true;
}

}  // namespace

bool OpenForReading(TOvraZip& zip, const std::string& path, bool quiet) {
  if (rtl::os::DirectoryExists(path)) {
    Fail("\"" + path + "\" is a folder, not an archive");
    return false;
  }
  return OpenOrFail(zip, path, quiet, [&] { zip.OpenReadOnly(path); });
}

bool OpenForWriting(TOvraZip& zip, const std::string& path) {
  return OpenOrFail(zip, path, false, [&] { zip.OpenArchiveFile(path); });
}

std::string FormatDosTime(uint32_t timeDate) {
  const uint32_t date = timeDate >> 16, time = timeDate & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return text;
}

std::string FailureReason(const TOvraZipEntriesEntry& entry, const std::exception& error) {
  if (const auto* zlib = dynamic_cast<const EZlibError*>(&error)) {
    return "zlib: " +
           (zlib->ZlibText().empty() ? "error " + std::to_string(zlib->Code()) : zlib->ZlibText());
  }
  if (dynamic_cast<const EZipCrcMismatch*>(&error) != nullptr) return "CRC mismatch";
  if (dynamic_cast<const EZipDamaged*>(&error) != nullptr) return "damaged data";
  if (dynamic_cast<const EZipUnsupported*>(&error) != nullptr) {
    const uint16_t method = entry.CompressionMethod();
    if (entry.Encrypted) return "encrypted";
    if (method != kMethodStored && method != kMethodDeflated)
      return "unsupported compression method " + std::to_string(method);
    return "its name leads outside the target folder";
  }
  return error.what();
}

}  // namespace tool
