/*
 * Gives the commands their shared ground: messages and exit statuses, the progress line, the
 * opening of archives, the choice of entries by mask and the wording of failures. Messages and
 * progress go to standard error, which leaves standard output to results. Opening passes through
 * one wrapper that turns exceptions into a message and false; input that cannot be seeked is first
 * copied to a temporary file held by the caller's TSpool. Once an archive is open, masks set the
 * Marked flags that extraction works from.
 */
#include "tool/ToolSupport.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <set>

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipErrors.h"
#include "format/Errors.h"
#include "format/ZipFormat.h"
#include "rtl/Exceptions.h"
#include "rtl/Masks.h"
#include "rtl/Os.h"
#include "rtl/Streams.h"
#include "rtl/ThreadPool.h"
#include "tool/CommandLine.h"

namespace tool {

// Returns 1, so that a command can report and leave in one statement.
int Fail(const std::string& message) {
  Note(message);
  return 1;
}

void Note(const std::string& message) { std::fprintf(stderr, "ovrazip: %s\n", message.c_str()); }

// An empty message prints the synopses alone. The status 2 sets wrong usage apart from the 1 of
// Fail.
int UsageError(const std::string& message) {
  if (!message.empty()) Note(message);
  const char* lead = "usage:";
  for (const TCommand& command : Commands()) {
    std::fprintf(stderr, "%-6s ovrazip %s %s\n", lead, command.Name, command.Synopsis);
    // Only the first command carries "usage:"; the others get six blanks from the %-6s and line up
    // under it.
    lead = "";
  }
  std::fputs("       ovrazip help [COMMAND] | --help | --version\n", stderr);
  return 2;
}

TProgressLine::TProgressLine() : FEnabled(rtl::os::StdErrIsTerminal()) {}

TProgressLine::~TProgressLine() { Clear(); }

// The handlers hold this object's address, so it must be alive whenever zip opens or unpacks. When
// the line is off they are never set.
void TProgressLine::Attach(TOvraZip& zip) {
  if (!FEnabled) return;
  zip.SetOnZipOpen([this](TOvraZip&, int32_t current, int32_t total) {
    // Redraws at every 256th entry and at the last: 600 entries show 1, 257, 513 and 600.
    if (current % 256 == 0 || current + 1 == total)
      Show("reading directory: " + std::to_string(current + 1) + "/" + std::to_string(total));
  });
  zip.SetOnDecompressFile([this](TOvraZip&, int32_t current, int32_t total) {
    // Widened before multiplying, since current * 100 leaves the int32_t range above 21474836. A
    // total of 0 counts as done and avoids a division by zero.
    const int64_t percent = total > 0 ? int64_t{current} * 100 / total : 100;
    Show(FSubject + ": " + std::to_string(percent) + "%");
  });
}

void TProgressLine::Show(const std::string& text) {
  if (!FEnabled) return;
  // Keeps the end of a long text, where the percentage stands: "..." and the last 73 bytes make
  // 76.
  std::string line = text.size() > 76 ? "..." + text.substr(text.size() - 73) : text;
  // Padding to 76 covers what a longer earlier text left behind; the closing return puts the next
  // output at the start of the line.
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
  // Without the option threads is left alone, so the caller's default holds.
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
    // Leaves zip closed after an opening that broke off halfway.
    zip.CloseArchive();
    Fail(e.what());
    return false;
  }
  // Opening can end without an exception and still have found no archive.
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

// Copies the whole input to a temporary file and returns a stream at its start. FFile stays with
// the spool, so the spool must outlive the reader of that stream.
std::unique_ptr<rtl::TStream> TSpool::Fill(rtl::os::FileHandle handle) {
  const std::string folder = rtl::os::GetTempPath();
  FFile = rtl::TTemporaryFile::Create(rtl::TFolder::Open(folder),
                                      rtl::TemporaryName("ovrazip", {".ovz-", true}),
                                      rtl::kPrivateFile);
  if (!FFile) throw rtl::EFCreateError("cannot create a temporary file in " + folder);
  std::unique_ptr<rtl::TStream> copy = FFile->TakeStream();
  std::string buffer(1 << 16, '\0');
  int32_t got;
  while ((got = rtl::os::FileRead(handle, buffer.data(), static_cast<int32_t>(buffer.size()))) > 0)
    copy->WriteBuffer(buffer.data(), got);
  // A read error ends the loop like the end of input does; without this check a cut-off copy would
  // pass for the whole archive.
  if (got < 0) throw rtl::EReadError("cannot read the archive from standard input");
  copy->Flush();
  copy->Seek(0, rtl::TSeekOrigin::soBeginning);
  return copy;
}

std::string ArchiveShown(const std::string& path) { return path == "-" ? "standard input" : path; }

namespace {

// Opens the archive at path, which cannot be standard input, as the
// component does; one that is not a file on disk through spool.
void OpenNamed(TOvraZip& zip, const std::string& path, TSpool& spool) {
  if (!rtl::os::FileExists(path)) return zip.OpenReadOnly(path);  // raises its not-found
  rtl::TFileStream probe(path, rtl::fmOpenRead | rtl::fmShareDenyNone);
  if (rtl::os::IsSeekableFile(probe.Handle())) return zip.OpenReadOnly(path);
  // Reads on from the handle already open, because opening a pipe a second time need not give the
  // same bytes.
  zip.OpenArchiveStream(spool.Fill(probe.Handle()));
}

void OpenStdin(TOvraZip& zip, TSpool& spool) {
  // Works on a duplicate, so closing it leaves the process's own standard input open.
  const rtl::os::FileHandle input = rtl::os::DuplicateStdin();
  if (input == rtl::os::InvalidHandle) throw rtl::EReadError("cannot read standard input");
  auto stream = std::make_unique<rtl::TFileStream>(input, ArchiveShown("-"));
  // A redirected file, as with "< a.zip", can be read in place; piped data has to go through the
  // spool.
  if (rtl::os::IsSeekableFile(input)) return zip.OpenArchiveStream(std::move(stream));
  zip.OpenArchiveStream(spool.Fill(input));
}

}  // namespace

bool OpenForReading(TOvraZip& zip, const std::string& path, TSpool& spool, bool quiet) {
  // Checked first to give a folder its own message instead of an open error.
  if (rtl::os::DirectoryExists(path)) {
    Fail("\"" + path + "\" is a folder, not an archive");
    return false;
  }
  return OpenOrFail(zip, ArchiveShown(path), quiet, [&] {
    if (path == "-") return OpenStdin(zip, spool);
    OpenNamed(zip, path, spool);
  });
}

bool OpenForWriting(TOvraZip& zip, const std::string& path) {
  return OpenOrFail(zip, path, false, [&] { zip.OpenArchiveFile(path); });
}

std::string ReadMask(const std::string& given, std::string& mask) {
  mask = given;
  for (char& c : mask) c = c == '/' ? rtl::os::PathDelim : c;
  try {
    // A trial match whose result is dropped; it is run for the exception a malformed mask raises.
    rtl::MatchesFileMask(std::string(), mask);
  } catch (const rtl::EMaskException& e) {
    return e.what();
  }
  return std::string();
}

bool IsMask(const std::string& word) { return word.find_first_of("*?[") != std::string::npos; }

// Leaves Marked set on entries that match at least one mask and returns the masks that matched
// none. With a.txt alone in the archive, "*.txt" and "*.doc" mark a.txt and return "*.doc".
std::vector<std::string> SelectByMasks(TOvraZip& zip, const std::vector<std::string>& masks) {
  if (masks.empty()) {
    zip.SelectMatching("*");
    return {};
  }
  std::set<const TOvraZipEntriesEntry*> chosen;
  std::vector<std::string> unmatched;
  for (const std::string& mask : masks) {
    // Cleared before each mask, so that a mark seen below comes from this mask and not from an
    // earlier one.
    for (TOvraZipEntriesEntry& entry : zip.EntryList()) entry.Marked = false;
    zip.SelectMatching(mask);
    bool matched = false;
    for (const TOvraZipEntriesEntry& entry : zip.EntryList()) {
      if (!entry.Marked) continue;
      chosen.insert(&entry);
      matched = true;
    }
    if (!matched) unmatched.push_back(mask);
  }
  // The last mask's marks are replaced by the union of all of them.
  for (TOvraZipEntriesEntry& entry : zip.EntryList()) entry.Marked = chosen.count(&entry) != 0;
  return unmatched;
}

std::string FormatDosTime(uint32_t timeDate) {
  // The date is the high half, the time the low half, and seconds are stored halved: 0x586F6DAF
  // gives "2024-03-15 13:45:30". Zero gives "1980-00-00 00:00:00", as nothing is checked against
  // the calendar.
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
  if (dynamic_cast<const EZipWrongPassword*>(&error) != nullptr) return "wrong password";
  if (dynamic_cast<const EZipPasswordRequired*>(&error) != nullptr) return "password required";
  if (dynamic_cast<const EZipCrcMismatch*>(&error) != nullptr) return "CRC mismatch";
  if (dynamic_cast<const EZipDamaged*>(&error) != nullptr) return "damaged data";
  // One exception type covers several causes, so the entry tells them apart: encryption first,
  // then a method that is not available, and what remains is put down to the name.
  if (dynamic_cast<const EZipUnsupported*>(&error) != nullptr) {
    const uint16_t method = entry.CompressionMethod();
    if (entry.Encrypted) return "encrypted";
    if (!MethodAvailable(method))
      return MethodRefusal(method, "unsupported compression method " + std::to_string(method));
    return "its name leads outside the target folder";
  }
  return error.what();
}

}  // namespace tool
