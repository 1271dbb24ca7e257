/*
 * Reads the words after a command name against that command's options from the table, and turns an
 * early end into an exit status. A parse fault becomes a message with the usage line on stderr and
 * status 2, and --help prints to stdout. Otherwise Read returns nullopt and the caller goes on
 * with the command.
 */
#include "tool/CommandLine.h"

#include <cstdio>

namespace tool {

namespace {

std::string FaultText(const rtl::TUsageFault& fault) {
  switch (fault.Kind) {
    case rtl::TUsageFault::UnknownOption:
      return "unknown option " + fault.Name;
    case rtl::TUsageFault::UnwantedValue:
      return fault.Name + " takes no value";
    case rtl::TUsageFault::MissingValue:
    case rtl::TUsageFault::InvalidValue:  // values are checked by the commands, after --help
      break;
  }
  return fault.Name + " needs " + fault.Option->Value;
}

}  // namespace

// command must be a name or alias in the table, because FindCommand's result is dereferenced.
TCommandLine::TCommandLine(const std::string& command)
    : rtl::TCommandLine(FindCommand(command)->Options, rtl::TShortOptions::Clustered),
      FCommand(*FindCommand(command)) {}

std::optional<int> TCommandLine::Read(const TArgs& args) {
  if (!Parse(args)) return CommandUsageError(FCommand.Name, FaultText(Fault()));
  if (Has("help")) {
    PrintCommandHelp(FCommand);
    // Flushing here lets help that could not be written end in status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  return std::nullopt;
}

int CommandUsageError(const std::string& command, const std::string& message) {
  const TCommand* found = FindCommand(command);
  std::fprintf(stderr, "ovrazip: %s: %s\n", command.c_str(), message.c_str());
  if (found != nullptr)
    std::fprintf(stderr, "usage: ovrazip %s %s\n", found->Name, found->Synopsis);
  std::fprintf(stderr, "Try 'ovrazip help %s' for more.\n", command.c_str());
  return 2;
}

}  // namespace tool
