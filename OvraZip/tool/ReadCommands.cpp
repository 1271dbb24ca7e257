// ovrazip list | extract | test | comment: the reading half of the tool.
#include <cstdio>
#include <exception>
#include <string>

#include "OvraZip/OvraZip.h"
#include "OvraZip/tool/Commands.h"
#include "OvraZip/tool/ToolSupport.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"

using namespace ovrazip;

namespace {

void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int RunList(const TArgs& args) {
  if (args.size() != 1) return tool::UsageError("list takes one archive");
  TOvraZip zip(nullptr);
  tool::TProgressLine progress;
  progress.Attach(zip);
  if (!tool::OpenForReading(zip, args[0])) return 1;
  progress.Clear();
  for (const TOvraZipEntriesEntry& e : zip.Entries()) {
    char fields[96];
    std::snprintf(fields, sizeof fields, "%u\t%lu\t%lu\t%08lx\t%s\t%08lx\t",
                  static_cast<unsigned>(e.CompressionMethod()),
                  static_cast<unsigned long>(e.CompressedSize()),
                  static_cast<unsigned long>(e.UncompressedSize()),
                  static_cast<unsigned long>(e.Crc32()),
                  tool::FormatDosTime(e.LastModFileTimeDate()).c_str(),
                  static_cast<unsigned long>(e.ExternalFileAttributes()));
    PrintLine(fields + e.FileName());
  }
  return std::fflush(stdout) == 0 ? 0 : tool::Fail("cannot write the listing");
}

int RunExtract(const TArgs& args) {
  if (args.size() < 2) return tool::UsageError("extract takes an archive and a folder");
  const std::string& folder = args[1];
  bool skipExisting = false;
  TArgs masks;
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--skip-existing")
      skipExisting = true;
    else
      masks.push_back(args[i]);
  }
  if (masks.empty()) masks.push_back("*");

  TOvraZip zip(nullptr);
  tool::TProgressLine progress;
  progress.Attach(zip);
  if (!tool::OpenForReading(zip, args[0])) return 1;
  progress.SetSubject("extracting");
  try {
    if (!rtl::os::ForceDirectories(folder)) return tool::Fail("cannot create folder: " + folder);
    for (const std::string& mask : masks) zip.SelectMatching(mask);
    if (skipExisting) {
      // Decided per entry: the component's own skip actions would also skip
      // entries whose files do not exist yet.
      for (TOvraZipEntriesEntry& entry : zip.Entries())
        if (entry.Marked && rtl::os::FileExists(zip.EntryTargetPath(entry, folder)))
          entry.Marked = false;
    }
    zip.SetOverwriteAction(oaOverwrite);
    zip.ExtractSelectedTo(folder);
  } catch (const std::exception& e) {
    progress.Clear();
    return tool::Fail(e.what());
  }
  return 0;
}

int RunTest(const TArgs& args) {
  if (args.size() != 1) return tool::UsageError("test takes one archive");
  TOvraZip zip(nullptr);
  tool::TProgressLine progress;
  progress.Attach(zip);
  if (!tool::OpenForReading(zip, args[0])) return 1;
  int failed = 0;
  for (TOvraZipEntriesEntry& entry : zip.Entries()) {
    const std::string& name = entry.FileName();
    progress.SetSubject(name);
    std::string line;
    try {
      rtl::TMemoryStream unpacked;
      zip.Entries().ExtractToStream(entry, unpacked);
      line = "OK\t" + name;
    } catch (const std::exception& e) {
      line = "FAILED\t" + name + "\t" + e.what();
      ++failed;
    }
    progress.Clear();
    PrintLine(line);
  }
  std::fflush(stdout);
  return failed > 0 ? 1 : 0;
}

int RunComment(const TArgs& args) {
  if (args.size() == 3 && args[1] == "--set") return RunSetComment(args[0], args[2]);
  if (args.size() != 1)
    return tool::UsageError("comment takes one archive, or an archive, --set and a text");
  TOvraZip zip(nullptr);
  if (!tool::OpenForReading(zip, args[0])) return 1;
  try {
    const rtl::TStringList& lines = zip.Comment();
    for (const std::string& line : lines.Lines()) PrintLine(line);
  } catch (const std::exception& e) {
    return tool::Fail(e.what());
  }
  std::fflush(stdout);
  return 0;
}
