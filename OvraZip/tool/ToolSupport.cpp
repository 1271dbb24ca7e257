#include "OvraZip/tool/ToolSupport.h"

#include <cstdio>
#include <exception>
#include <memory>

#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

namespace tool {

const char* const kUsage =
    "usage: ovrazip list ARCHIVE\n"
    "       ovrazip extract ARCHIVE DIR [--skip-existing] [MASK...]\n"
    "       ovrazip test ARCHIVE\n"
    "       ovrazip comment ARCHIVE [--set TEXT]\n"
    "       ovrazip add ARCHIVE PATH... [--root DIR] [--rebuild] [--temp-files]\n"
    "                   [--level normal|maximum|fast|superfast|none] [--no-folders]\n"
    "                   [--no-paths] [--mask MASK]\n"
    "       ovrazip remove ARCHIVE NAME... [--rebuild] [--temp-files]\n"
    "       ovrazip salvage ARCHIVE NEW\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "ovrazip: %s\n", message.c_str());
  return 1;
}

int UsageError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "ovrazip: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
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
  std::fprintf(stderr, "\r%-76s\r", line.c_str());
  std::fflush(stderr);
  FShown = true;
}

void TProgressLine::Clear() {
  if (!FEnabled || !FShown) return;
  std::fprintf(stderr, "\r%-76s\r", "");
  std::fflush(stderr);
  FShown = false;
}

namespace {

// Runs open and reports what went wrong: its error, or a file that holds no
// archive.
template <class F>
bool OpenOrFail(TOvraZip& zip, const std::string& path, F&& open) {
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
  return true;
}

}  // namespace

bool OpenForReading(TOvraZip& zip, const std::string& path) {
  if (rtl::os::DirectoryExists(path)) {
    Fail("\"" + path + "\" is a folder, not an archive");
    return false;
  }
  return OpenOrFail(zip, path, [&] { zip.OpenReadOnly(path); });
}

bool OpenForWriting(TOvraZip& zip, const std::string& path) {
  return OpenOrFail(zip, path, [&] { zip.OpenArchiveFile(path); });
}

std::string FormatDosTime(uint32_t timeDate) {
  const uint32_t date = timeDate >> 16, time = timeDate & 0xFFFF;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return text;
}

}  // namespace tool
