// ovrazip list | extract | test | comment: the reading half of the tool.
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OvraZip/OvraZip.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "tool/CommandLine.h"
#include "tool/Commands.h"
#include "tool/Passwords.h"
#include "tool/ToolSupport.h"

using namespace ovrazip;

namespace {

using tool::CommandUsageError;
using tool::EscapeName;

// Writes by length, so a zero byte in the text does not end the line early. The commands flush
// stdout once after their last line, not here.
void PrintLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

// A status when the operands are not exactly one archive.
std::optional<int> OnlyArchive(const char* command, const tool::TCommandLine& line) {
  if (line.Operands().empty()) return CommandUsageError(command, "no archive given");
  if (line.Operands().size() > 1)
    return CommandUsageError(command, "unexpected operand " + line.Operands()[1]);
  return std::nullopt;
}

// The password options applied to zip before it opens archive; a status
// when the command must end.
std::optional<int> UsePasswords(const char* command, const tool::TCommandLine& line,
                                const std::string& archive, TOvraZip& zip,
                                tool::TProgressLine& progress, tool::TPasswordHint& hint) {
  // Checked before anything is read: UsePasswordOptions may take a line from standard input, which
  // must not happen when the archive comes from there too. A clash of options is a usage error, an
  // unreadable password an ordinary failure.
  if (const std::string error = tool::CheckPasswordOptions(line, archive); !error.empty())
    return CommandUsageError(command, error);
  if (const std::string error = tool::UsePasswordOptions(line, zip, progress, hint); !error.empty())
    return tool::Fail(error);
  return std::nullopt;
}

// Either sign is enough: the entry's own flag or a name ending in a slash. The test for an empty
// name guards back(), which is undefined on an empty string.
bool IsFolder(const TOvraZipEntriesEntry& entry) {
  const std::string& name = entry.FileName();
  return entry.FolderEntry || (!name.empty() && name.back() == '/');
}

// Goes to standard error, where the progress line is drawn too, so callers clear that line first.
void ReportFailure(const TOvraZipEntriesEntry& entry, const std::exception& error) {
  tool::Note(EscapeName(entry.FileName()) + ": " + tool::FailureReason(entry, error));
}

// Standard output as the target of ExtractToStream.
class TStdoutStream : public rtl::TStream {
 public:
  int32_t Read(void*, int32_t) override {
    throw rtl::EStreamError("Invalid stream operation: standard output cannot be read");
  }
  // Returns what fwrite really took, so a short write shows as a count smaller than the one asked
  // for. FWritten grows by the same amount and stays true to what was accepted.
  int32_t Write(const void* buffer, int32_t count) override {
    const size_t written = std::fwrite(buffer, 1, static_cast<size_t>(count), stdout);
    FWritten += static_cast<int64_t>(written);
    return static_cast<int32_t>(written);
  }
  // Moves nothing and ignores both arguments; the answer is the number of bytes written so far,
  // which is the only position this stream has.
  int64_t Seek(int64_t, rtl::TSeekOrigin) override { return FWritten; }
  void SetSize(int64_t) override {
    throw rtl::EStreamError("Invalid stream operation: standard output has no size to set");
  }

 private:
  int64_t FWritten = 0;
};

// The defaults are those of a plain extract: everything into the current folder, existing files
// overwritten, times and modes restored.
struct TExtractOptions {
  std::string Archive;
  std::string Folder = ".";  // without DIR or -d, as unzip, bsdtar and 7z
  std::vector<std::string> Masks;
  bool ToStdout = false;
  bool SkipExisting = false;
  bool Quiet = false;
  bool Verbose = false;
  bool RestoreTimes = true;
  bool UnixModes = true;
  int Threads = 0;  // one per core
};

// Splits the operands into archive, folder and masks. "a.zip out *.txt" extracts *.txt into out;
// with --dir or --to-stdout no operand is a folder, so everything after the archive is a mask. On
// a usage error options may be half filled, and the caller leaves with the returned status.
std::optional<int> ReadExtractOptions(const tool::TCommandLine& line, TExtractOptions& options) {
  auto usage = [](const std::string& message) { return CommandUsageError("extract", message); };
  const std::vector<std::string>& operands = line.Operands();
  if (operands.empty()) return usage("no archive given");
  options.Archive = operands[0];
  options.ToStdout = line.Has("to-stdout");
  options.SkipExisting = line.Has("skip-existing");
  options.Quiet = line.Has("quiet");
  options.Verbose = line.Has("verbose");
  options.RestoreTimes = !line.Has("no-times");
  options.UnixModes = !line.Has("no-modes");
  if (const std::string error = tool::ReadThreads(line, options.Threads); !error.empty())
    return usage(error);
  size_t firstMask = 1;
  if (options.ToStdout) {
    // These three concern files on disk, so they are refused rather than silently ignored when the
    // data goes to stdout.
    for (const char* option : {"dir", "skip-existing", "verbose"}) {
      if (line.Has(option)) return usage(std::string("--") + option + " writes no files to stdout");
    }
  } else if (line.Has("dir")) {
    options.Folder = line.Value("dir");
  } else if (operands.size() > 1) {
    // Without --dir the second operand is always taken as the folder, even if it looks like a
    // mask; the masks then start at the third.
    options.Folder = operands[1];
    firstMask = 2;
  }
  for (size_t i = firstMask; i < operands.size(); ++i) {
    std::string mask;
    // ReadMask also rejects a malformed mask here, before the archive is opened or a folder
    // created.
    if (const std::string error = tool::ReadMask(operands[i], mask); !error.empty())
      return usage(error);
    options.Masks.push_back(mask);
  }
  return std::nullopt;
}

// The marked entries' bytes on stdout; the number that failed.
int WriteToStdout(TOvraZip& zip, tool::TProgressLine& progress) {
  // Must come before the first byte: in text mode Windows would turn each 0A of the data into 0D
  // 0A.
  rtl::os::SetStdoutBinary();
  TStdoutStream out;
  int failed = 0;
  for (TOvraZipEntriesEntry& entry : zip.EntryList()) {
    // Folder entries have no content to send, so they are passed over without counting as
    // failures.
    if (!entry.Marked || IsFolder(entry)) continue;
    progress.SetSubject(entry.FileName());
    try {
      // Checked whole first: what reaches stdout cannot be taken back.
      zip.EntryList().TestEntry(entry);
      zip.EntryList().ExtractToStream(entry, out);
    } catch (const std::exception& e) {
      // One bad entry does not stop the rest; it is reported, counted and left behind.
      progress.Clear();
      ReportFailure(entry, e);
      ++failed;
    }
  }
  progress.Clear();
  // Data may still sit in the stdio buffer, so a full disk or closed pipe can show only now.
  // RunExtract catches this and ends with status 1.
  if (std::fflush(stdout) != 0) throw rtl::EWriteError("cannot write to standard output");
  return failed;
}

// The marked entries below the folder, going on past those that fail; the
// number that failed.
int WriteToFolder(TOvraZip& zip, const TExtractOptions& options, tool::TProgressLine& progress) {
  const std::string& folder = options.Folder;
  // Made even when no entry turns out to be selected; if it cannot be made, nothing is extracted.
  if (!rtl::os::ForceDirectories(folder))
    throw rtl::EFCreateError("cannot create folder: " + folder);
  if (options.SkipExisting) {
    // Decided per entry: the component's own skip actions would also skip
    // entries whose files do not exist yet.
    for (TOvraZipEntriesEntry& entry : zip.EntryList())
      if (entry.Marked && rtl::os::FileExists(zip.EntryTargetPath(entry, folder)))
        entry.Marked = false;
  }
  // Entries are known by address here, so the entry list must not be rebuilt between the
  // extraction and the loop over names below.
  std::set<const TOvraZipEntriesEntry*> failed;
  zip.SetOverwriteAction(oaOverwrite);
  // Lets the run go on after a bad entry; the handler below then records each failure, which gives
  // the count returned.
  zip.SetContinueOnError(true);
  zip.SetRestoreTimes(options.RestoreTimes);
  zip.SetUnixModes(options.UnixModes);
  zip.SetOnExtractError([&](TOvraZip&, TOvraZipEntriesEntry& entry, const std::exception& error) {
    progress.Clear();
    ReportFailure(entry, error);
    failed.insert(&entry);
  });
  progress.SetSubject("extracting");
  try {
    zip.ExtractSelectedTo(folder);
  } catch (const std::exception&) {
    // Once the handler has reported an entry, the exception adds nothing and the count carries the
    // failure. With no entry reported it is the only sign of trouble, so it goes on to RunExtract.
    if (failed.empty()) throw;  // reported already otherwise
  }
  progress.Clear();
  if (options.Verbose) {
    // Entries unmarked by --skip-existing drop out here as well, so the list holds just those
    // selected, not skipped and not reported as failed.
    for (const TOvraZipEntriesEntry& entry : zip.EntryList())
      if (entry.Marked && failed.count(&entry) == 0) PrintLine(EscapeName(entry.FileName()));
    if (std::fflush(stdout) != 0) throw rtl::EWriteError("cannot write the names");
  }
  return static_cast<int>(failed.size());
}

}  // namespace

int RunList(const TArgs& args) {
  tool::TCommandLine line("list");
  if (auto status = line.Read(args)) return *status;
  if (auto status = OnlyArchive("list", line)) return *status;
  const std::string& archive = line.Operands()[0];
  // Declared before zip so that it is destroyed after it: the archive zip reads may be the
  // temporary file the spool holds.
  tool::TSpool spool;
  tool::TPasswordHint hint;  // list reads no entry's data
  TOvraZip zip(nullptr);
  tool::TProgressLine progress;
  // Attached before the archive is opened, since reading the directory already reports progress.
  progress.Attach(zip);
  if (auto status = UsePasswords("list", line, archive, zip, progress, hint)) return *status;
  if (!tool::OpenForReading(zip, archive, spool)) return 1;
  progress.Clear();
  // The long form is for people; the other prints one row per entry with tabs between method,
  // packed size, size, CRC, time, attributes and name.
  if (line.Has("long")) {
    tool::PrintLongListing(zip, archive);
  } else {
    for (const TOvraZipEntriesEntry& e : zip.EntryList()) {
      char fields[128];
      std::snprintf(fields, sizeof fields, "%u\t%llu\t%llu\t%08lx\t%s\t%08lx\t",
                    static_cast<unsigned>(e.CompressionMethod()),
                    static_cast<unsigned long long>(e.CompressedSize()),
                    static_cast<unsigned long long>(e.UncompressedSize()),
                    static_cast<unsigned long>(e.Crc32()),
                    tool::FormatDosTime(e.LastModFileTimeDate()).c_str(),
                    static_cast<unsigned long>(e.ExternalFileAttributes()));
      // The name is joined on outside the fixed buffer, because its length has no bound there.
      // Coming last, it leaves the places of the other fields unchanged.
      PrintLine(fields + EscapeName(e.FileName()));
    }
  }
  return std::fflush(stdout) == 0 ? 0 : tool::Fail("cannot write the listing");
}

// Ends with 0 when all went well, 1 when the archive could not be opened or an entry failed, and
// 11 when the only trouble was a mask that matched nothing. Usage errors leave earlier with their
// own status.
int RunExtract(const TArgs& args) {
  tool::TCommandLine line("extract");
  if (auto status = line.Read(args)) return *status;
  TExtractOptions options;
  if (auto status = ReadExtractOptions(line, options)) return *status;

  tool::TSpool spool;
  tool::TPasswordHint hint;
  TOvraZip zip(nullptr);
  zip.SetThreads(options.Threads);
  tool::TProgressLine progress;
  // Comes before Attach, which sets no handlers on zip while the line is off.
  if (options.Quiet) progress.Disable();
  progress.Attach(zip);
  if (auto status = UsePasswords("extract", line, options.Archive, zip, progress, hint))
    return *status;
  if (!tool::OpenForReading(zip, options.Archive, spool, options.Quiet)) return 1;
  progress.Clear();
  std::vector<std::string> unmatched;
  int failed = 0;
  try {
    // Sets the marks that both writers go by, so it has to run first. An unmatched mask does not
    // stop the entries chosen by the others from being written.
    unmatched = tool::SelectByMasks(zip, options.Masks);
    failed =
        options.ToStdout ? WriteToStdout(zip, progress) : WriteToFolder(zip, options, progress);
  } catch (const std::exception& e) {
    progress.Clear();
    return tool::Fail(e.what());
  }
  for (const std::string& mask : unmatched) tool::Note("no entry matches " + EscapeName(mask));
  hint.Print();
  // A failed entry outranks an unmatched mask: with both, the status is 1, and the mask shows only
  // in its note.
  if (failed > 0) return 1;
  return unmatched.empty() ? 0 : 11;
}

// Prints one tab-separated row per entry, OK, UNVERIFIED or FAILED, on standard output and a
// summary on standard error.
int RunTest(const TArgs& args) {
  tool::TCommandLine line("test");
  if (auto status = line.Read(args)) return *status;
  if (auto status = OnlyArchive("test", line)) return *status;
  int threads = 0;
  if (const std::string error = tool::ReadThreads(line, threads); !error.empty())
    return CommandUsageError("test", error);
  tool::TSpool spool;
  tool::TPasswordHint hint;
  TOvraZip zip(nullptr);
  zip.SetThreads(threads);
  tool::TProgressLine progress;
  progress.Attach(zip);
  if (auto status = UsePasswords("test", line, line.Operands()[0], zip, progress, hint))
    return *status;
  if (!tool::OpenForReading(zip, line.Operands()[0], spool)) return 1;
  for (TOvraZipEntriesEntry& entry : zip.EntryList()) entry.Marked = true;
  // The progress of the entries comes in order, each after the line of the
  // one before.
  int next = 0;
  std::string name;  // of the entry whose result comes next
  auto showNext = [&] {
    // Reached after the last entry, and at once for an empty archive; there is no next entry to
    // name.
    if (next >= zip.EntryList().Count()) return;
    name = EscapeName(zip.EntryList().GetEntry(next)->FileName());
    progress.SetSubject(name);
  };
  // Primes name and the progress subject for entry 0. Each callback then prints the stored name
  // and moves on, so with three entries next runs 0, 1, 2 and stops at 3.
  showNext();
  int passed = 0, failed = 0, unverified = 0;
  zip.EntryList().TestSelected([&](TOvraZipEntriesEntry& entry, const std::exception* error) {
    progress.Clear();
    if (error == nullptr) {
      PrintLine("OK\t" + name);
      // Tested ahead of the general branch, which would otherwise count an entry that merely could
      // not be checked as damaged.
      ++passed;
    } else if (dynamic_cast<const EZipNotVerifiable*>(error) != nullptr) {
      PrintLine("UNVERIFIED\t" + name + "\tnot verifiable without a password");
      ++unverified;
    } else {
      PrintLine("FAILED\t" + name + "\t" + tool::FailureReason(entry, *error));
      ++failed;
    }
    ++next;
    showNext();
  });
  // The rows are flushed before the summary is written, so the two streams keep their order when
  // both go to the same place.
  if (std::fflush(stdout) != 0) return tool::Fail("cannot write the results");
  std::string summary =
      std::to_string(passed) + " entries OK, " + std::to_string(failed) + " failed";
  // Added just when there are some, as in "5 entries OK, 1 failed, 2 not verifiable".
  if (unverified > 0) summary += ", " + std::to_string(unverified) + " not verifiable";
  hint.Print();  // the summary stays the last line
  tool::Note(summary);
  // Neither success nor damage: a script must not take them for either.
  if (failed > 0) return 1;
  // Reached with no failures: 3 if something could not be checked, else 0. One failed and two
  // unverified entries give 1 from the line above.
  return unverified > 0 ? 3 : 0;
}

// With --set the comment is replaced through RunSetComment; without it the present one is printed
// line by line.
int RunComment(const TArgs& args) {
  tool::TCommandLine line("comment");
  if (auto status = line.Read(args)) return *status;
  if (auto status = OnlyArchive("comment", line)) return *status;
  const std::string& archive = line.Operands()[0];
  if (line.Has("set")) {
    std::string text = line.Value("set");
    // A lone "-" stands for standard input, read to its end with line breaks kept.
    if (text == "-") {
      text.clear();
      char buffer[4096];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
      // fread returns 0 both at the end and on an error, so only this tells them apart; without it
      // a cut-off text would be stored as the comment.
      if (std::ferror(stdin)) return tool::Fail("cannot read the comment from standard input");
    }
    return RunSetComment(archive, text);
  }
  tool::TSpool spool;
  TOvraZip zip(nullptr);
  // OpenForReading has already told the user what went wrong, so nothing is added here.
  if (!tool::OpenForReading(zip, archive, spool)) return 1;
  try {
    const rtl::TStringList& lines = zip.Comment();
    for (const std::string& text : lines.Lines()) PrintLine(text);
  } catch (const std::exception& e) {
    return tool::Fail(e.what());
  }
  return std::fflush(stdout) == 0 ? 0 : tool::Fail("cannot write the comment");
}
