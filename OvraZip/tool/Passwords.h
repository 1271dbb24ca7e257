// Where the commands that read or write entries get a password: the first
// line of a file (--password-file) or of standard input (--password-stdin),
// else the terminal, typed without echo. Never the command line, where
// other users of the machine can read it.
#pragma once

#include <string>
#include <vector>

#include "OvraZip/ZipComponent.h"
#include "rtl/CommandLine.h"

namespace tool {

class TCommandLine;
class TProgressLine;

// The two option rows, for the table of each such command.
const std::vector<rtl::TOption>& PasswordOptions();

// A usage error in the password options of a command reading archive (an
// ARCHIVE of - takes standard input too); empty when there is none.
std::string CheckPasswordOptions(const TCommandLine& line, const std::string& archive);

// Set when the terminal gave no password for an entry that wanted one;
// then, once at the end of the command, how to give one.
class TPasswordHint {
 public:
  void SetMissing() { FMissing = true; }
  void Print() const;

 private:
  bool FMissing = false;
};

// list, test, extract: the password given becomes zip's; without one,
// zip asks on the terminal at the first encrypted entry, and hint learns
// when it got none. An error text when the one given cannot be read.
std::string UsePasswordOptions(const TCommandLine& line, ovrazip::TOvraZip& zip,
                               TProgressLine& progress, TPasswordHint& hint);

// add --encrypt: the password given, or asked twice on the terminal,
// becomes zip's, which then encrypts what it adds. An error text when there
// is none, it is empty or the two typed differ.
std::string UseEncryptionPassword(const TCommandLine& line, ovrazip::TOvraZip& zip);

}  // namespace tool
