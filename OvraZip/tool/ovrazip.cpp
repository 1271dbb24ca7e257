// ovrazip: the archive component on the command line.
#include <cstdio>
#include <exception>
#include <string>

#include "OvraZip/tool/Commands.h"
#include "OvraZip/tool/ToolSupport.h"

namespace {

struct TCommand {
  const char* Name;
  int (*Run)(const TArgs& args);
};

const TCommand kCommands[] = {
    {"list", RunList}, {"extract", RunExtract}, {"test", RunTest},       {"comment", RunComment},
    {"add", RunAdd},   {"remove", RunRemove},   {"salvage", RunSalvage},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return tool::UsageError("");
  const std::string word = argv[1];
  if (word == "--help" || word == "-h" || word == "help") {
    std::fputs(tool::kUsage, stdout);
    return 0;
  }
  const TArgs args(argv + 2, argv + argc);
  for (const TCommand& command : kCommands) {
    if (word != command.Name) continue;
    try {
      return command.Run(args);
    } catch (const std::exception& e) {
      return tool::Fail(e.what());
    }
  }
  return tool::UsageError("unknown command: " + word);
}
