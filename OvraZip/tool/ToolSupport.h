// What the ovrazip commands share: messages, the progress line and opening
// an archive or saying why not.
#pragma once

#include <cstdint>
#include <string>

#include "OvraZip/ZipComponent.h"

namespace tool {

using namespace ovrazip;

extern const char* const kUsage;

// "ovrazip: " + message on stderr; returns 1, the failure status.
int Fail(const std::string& message);
// The message and the usage text on stderr; returns 2, the usage status.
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

 private:
  bool FEnabled;
  bool FShown = false;
  std::string FSubject;
};

// Opens path read only with the component. False, after reporting why
// ("not a ZIP archive: " + path, or the component's message), when it is
// not an archive that can be read.
bool OpenForReading(TOvraZip& zip, const std::string& path);

// Opens path for changing with OpenArchiveFile; false after reporting why.
bool OpenForWriting(TOvraZip& zip, const std::string& path);

// "YYYY-MM-DD HH:MM:SS" of a DOS time/date value.
std::string FormatDosTime(uint32_t timeDate);

}  // namespace tool
