// The options of a command line, read by a table of them: --name,
// --name=VALUE, --name VALUE, -x and -x VALUE (and, where a program takes
// them, clusters: -qv, -dDIR), anywhere among the operands; -- ends them, and
// "-" alone is an operand. A program turns a fault into its own words.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace rtl {

// One row of a program's table of options.
struct TOption {
  const char* Long;             // without its "--"
  char Short = 0;               // 0 when it has none
  const char* Value = nullptr;  // what it takes, as help and errors name it; nullptr for a switch
  const char* Help = nullptr;   // its text in a help drawn from the table
  bool (*Valid)(const std::string& value) = nullptr;  // checked as the value is read
  bool Ends = false;  // the words after it are not read (--help, --version)
};

enum class TShortOptions {
  Alone,     // each -x a word of its own, its value the next word
  Clustered  // -qv as -q -v; a value takes the rest of the word, or the next word
};

// Why a command line was refused; the parse stops at the first.
struct TUsageFault {
  enum TKind {
    UnknownOption,  // Option is nullptr
    UnwantedValue,  // --switch=VALUE
    MissingValue,   // the option ends the words
    InvalidValue    // refused by the option's Valid
  };
  TKind Kind;
  std::string Word;  // the word as given
  std::string Name;  // the option as written: "--name" or "-x"
  const TOption* Option;
  std::string Value;
};

// The parse of one command line.
class TCommandLine {
 public:
  // A table and the words after the program's (or command's) name; the
  // table must outlive the line.
  TCommandLine(const std::vector<TOption>& options, TShortOptions shorts);

  // Reads words; false at a fault, which Fault() then tells.
  bool Parse(const std::vector<std::string>& words);
  const TUsageFault& Fault() const { return FFault; }

  bool Has(const std::string& option) const { return FValues.count(option) != 0; }
  // The last value given for an option; empty when it was not.
  std::string Value(const std::string& option) const;
  const std::vector<std::string>& Operands() const { return FOperands; }
  // Every option read, in the order given.
  const std::vector<const TOption*>& Given() const { return FGiven; }

 private:
  // Each returns false after setting the fault.
  bool ReadLong(const std::vector<std::string>& words, size_t& i);
  bool ReadShorts(const std::vector<std::string>& words, size_t& i);
  bool Take(const TOption& option, const std::string& word, const std::string& name,
            const std::string& value);
  bool Refuse(TUsageFault::TKind kind, const std::string& word, const std::string& name,
              const TOption* option, const std::string& value = std::string());
  const TOption* FindLong(const std::string& name) const;
  const TOption* FindShort(char name) const;

  const std::vector<TOption>& FOptions;
  TShortOptions FShorts;
  std::map<std::string, std::vector<std::string>> FValues;
  std::vector<std::string> FOperands;
  std::vector<const TOption*> FGiven;
  TUsageFault FFault{};
};

// Whether option (as "--name") stands among the options of words, before any
// "--", whatever else they hold: a program whose mode it picks reads the
// line by that mode's table.
bool GivesOption(const std::vector<std::string>& words, const std::string& option);

// The words after the program's name, a first word that asks for help the
// platform's way (os::IsPlatformHelp: "/?" on Windows) read as "--help".
std::vector<std::string> ProgramWords(int argc, char** argv);

}  // namespace rtl
