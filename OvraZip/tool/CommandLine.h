// The words of one command: what options it takes, and reading them with
// the run-time layer's parser, in the tool's words for a usage error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rtl/CommandLine.h"
#include "tool/Commands.h"

namespace tool {

using rtl::TOption;

struct TCommand {
  const char* Name;
  const char* Synopsis;     // what follows the name in a usage line
  const char* Summary;      // one line in the overview
  const char* Description;  // paragraphs of its help, each line ending in \n
  std::vector<TOption> Options;
  int (*Run)(const TArgs& args);
  const char* Alias = nullptr;  // 7z's one-letter name for it
};

// Every command, in the order the overview lists them.
const std::vector<TCommand>& Commands();
// By its name or its alias.
const TCommand* FindCommand(const std::string& name);

// Overview for `ovrazip --help`, a command's help for `help COMMAND`.
void PrintOverview();
void PrintCommandHelp(const TCommand& command);

// The words of one command, its options in clusters as getopt_long takes them.
class TCommandLine : public rtl::TCommandLine {
 public:
  explicit TCommandLine(const std::string& command);

  // Reads args by the options of the command. An exit status when the
  // command must end at once: 0 after --help, 2 after a usage error (reported).
  std::optional<int> Read(const TArgs& args);

 private:
  const TCommand& FCommand;
};

// A usage error of command: the message, its usage line and where to read
// more on stderr; returns 2.
int CommandUsageError(const std::string& command, const std::string& message);

}  // namespace tool
