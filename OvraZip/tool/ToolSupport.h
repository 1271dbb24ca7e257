// What the ovrazip commands share: messages, the progress line, opening an
// archive or saying why not, and how names and failures are shown.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "rtl/AnsiStrings.h"
#include "rtl/StagedFile.h"

namespace tool {

using namespace ovrazip;

class TCommandLine;

// "ovrazip: " + message on stderr; returns 1, the failure status.
int Fail(const std::string& message);
// "ovrazip: " + message on stderr, for what is not a failure.
void Note(const std::string& message);
// The message and the usage lines of every command on stderr; returns 2,
// the usage status.
int UsageError(const std::string& message);

// A one-line progress display on stderr, shown only when stderr is a
// terminal; otherwise every call does nothing.
class TProgressLine {
 public:
  TProgressLine();
  ~TProgressLine();
  // Routes the component's OnZipOpen and OnDecompressFile to the line.
  void Attach(TOvraZip& zip);
  // The entry whose bytes the next events count.
  void SetSubject(const std::string& subject) { FSubject = subject; }
  void Show(const std::string& text);
  // Clears the line so that the next output starts on a clean one.
  void Clear();
  // Shows nothing from now on.
  void Disable() { Clear(), FEnabled = false; }

 private:
  bool FEnabled;
  bool FShown = false;
  std::string FSubject;
};

// The value of --threads, a number from 1 to 256, into threads, which
// stays as it is without the option; an error text when it is no such
// number.
std::string ReadThreads(const TCommandLine& line, int& threads);

// The copy of an archive that cannot be read at any offset (standard input
// from a pipe): a private file in the temporary folder, removed when this
// goes and by the signal clean-up. Declared before the TOvraZip that reads
// it, so that the component lets go of the file first.
class TSpool {
 public:
  // The bytes of handle, to its end, in the file; its stream, at the start.
  std::unique_ptr<rtl::TStream> Fill(rtl::os::FileHandle handle);

 private:
  std::unique_ptr<rtl::TTemporaryFile> FFile;
};

// How messages name the archive at path: "standard input" for "-".
std::string ArchiveShown(const std::string& path);

// Opens path read only with the component; "-" is standard input, and what
// cannot be read at any offset is read through spool. False, after
// reporting why ("not a ZIP archive: " + path, or the component's message),
// when it is not an archive that can be read. Warns unless quiet when the
// archive has no central directory and its entries were found by scanning.
bool OpenForReading(TOvraZip& zip, const std::string& path, TSpool& spool, bool quiet = false);

// Opens path for changing with OpenArchiveFile; false after reporting why.
bool OpenForWriting(TOvraZip& zip, const std::string& path);

// A MASK operand in the form entry names are matched in (a / works on every
// system); an error text when it is no mask.
std::string ReadMask(const std::string& given, std::string& mask);
// Whether word holds mask characters, or names one entry exactly.
bool IsMask(const std::string& word);

// Marks the entries that match any of masks (every entry without masks);
// returns the masks that match none.
std::vector<std::string> SelectByMasks(TOvraZip& zip, const std::vector<std::string>& masks);

// "YYYY-MM-DD HH:MM:SS" of a DOS time/date value.
std::string FormatDosTime(uint32_t timeDate);

using rtl::EscapeName;

// Why entry could not be unpacked, by the kind of error: "damaged data",
// "CRC mismatch", "password required", "wrong password", "encrypted"
// (a scheme not read), "unsupported compression method N", zlib's
// own words, or the error's message.
std::string FailureReason(const TOvraZipEntriesEntry& entry, const std::exception& error);

// list --long: a header, a row per entry with human sizes, the ratio saved,
// the method and the date, totals and the archive comment (LongListing.cpp).
void PrintLongListing(TOvraZip& zip, const std::string& archive);

}  // namespace tool
