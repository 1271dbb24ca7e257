// ovrazip: the archive component on the command line.
#include <cstdio>
#include <exception>
#include <string>

#include "TessalyVersion.h"
#include "rtl/CommandLine.h"
#include "rtl/Os.h"
#include "rtl/Signals.h"
#include "tool/CommandLine.h"
#include "tool/Commands.h"
#include "tool/ToolSupport.h"

namespace {

// Turns the program's words into one command run: main answers help and version itself, looks up
// any other first word with FindCommand and passes the remaining words to that command, whose
// result becomes the exit status.
int Help(const TArgs& topics) {
  if (topics.empty()) {
    tool::PrintOverview();
  } else {
    const tool::TCommand* command = tool::FindCommand(topics[0]);
    // A second topic is refused even after a known command: for "help add foo" the message names
    // foo.
    if (command == nullptr || topics.size() > 1)
      return tool::UsageError("no help for " + topics.back());
    tool::PrintCommandHelp(*command);
  }
  // Buffered output may fail only at the flush, which then makes the status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Masks and entry names are patterns of the tool's own: only add's paths
  // are expanded (by add).
  rtl::os::PrepareCommandLine(argc, argv, rtl::os::Wildcards::Keep);
  rtl::RemoveStagedOnInterrupt();
  const TArgs words = rtl::ProgramWords(argc, argv);
  if (words.empty()) return tool::UsageError("no command given");
  const std::string& word = words[0];
  const TArgs args(words.begin() + 1, words.end());
  if (word == "--help" || word == "-h" || word == "help") return Help(args);
  if (word == "--version") {
    std::printf("ovrazip %s\n", kTessalyBuildVersion);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const tool::TCommand* command = tool::FindCommand(word);
  if (command == nullptr)
    return tool::UsageError(word[0] == '-' ? "unknown option " + word : "unknown command " + word);
  try {
    return command->Run(args);
  } catch (const std::exception& e) {
    // What a command throws becomes a message on stderr and status 1.
    return tool::Fail(e.what());
  }
}
