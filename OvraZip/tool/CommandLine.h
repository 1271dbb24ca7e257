// The words of one command: what options it takes, and parsing them from
// anywhere among the operands, as getopt_long does.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tool/Commands.h"

namespace tool {

struct TOption {
  const char* Long;   // without its "--"
  char Short;         // 0 when it has none
  const char* Value;  // what it takes, as the help shows it; nullptr for a switch
  const char* Help;
};

struct TCommand {
  const char* Name;
  const char* Synopsis;     // what follows the name in a usage line
  const char* Summary;      // one line in the overview
  const char* Description;  // paragraphs of its help, each line ending in \n
  std::vector<TOption> Options;
  int (*Run)(const TArgs& args);
};

// Every command, in the order the overview lists them.
const std::vector<TCommand>& Commands();
const TCommand* FindCommand(const std::string& name);

// Overview for `ovrazip --help`, a command's help for `help COMMAND`.
void PrintOverview();
void PrintCommandHelp(const TCommand& command);

class TCommandLine {
 public:
  bool Has(const std::string& option) const { return FValues.count(option) != 0; }
  // The last value given for an option; empty when it was not.
  std::string Value(const std::string& option) const;
  const std::vector<std::string>& Operands() const { return FOperands; }

  // Reads args by the options of command. An exit status when the command
  // must end at once: 0 after --help, 2 after a usage error (reported).
  std::optional<int> Parse(const std::string& command, const TArgs& args);

 private:
  std::map<std::string, std::vector<std::string>> FValues;
  std::vector<std::string> FOperands;
};

// A usage error of command: the message, its usage line and where to read
// more on stderr; returns 2.
int CommandUsageError(const std::string& command, const std::string& message);

}  // namespace tool
