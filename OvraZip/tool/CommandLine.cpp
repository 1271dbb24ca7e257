#include "tool/CommandLine.h"

#include <cstdio>

namespace tool {

namespace {

const TOption* FindOption(const TCommand& command, const std::string& longName, char shortName) {
  for (const TOption& option : command.Options) {
    if (longName.empty() ? option.Short == shortName : longName == option.Long) return &option;
  }
  return nullptr;
}

std::string Named(const TOption& option) { return std::string("--") + option.Long; }

}  // namespace

std::string TCommandLine::Value(const std::string& option) const {
  const auto found = FValues.find(option);
  return found == FValues.end() ? std::string() : found->second.back();
}

std::optional<int> TCommandLine::Parse(const std::string& name, const TArgs& args) {
  const TCommand& command = *FindCommand(name);
  auto fail = [&](const std::string& message) { return CommandUsageError(name, message); };
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      FOperands.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      const size_t equals = word.find('=');
      const std::string longName =
          word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const TOption* option = FindOption(command, longName, 0);
      if (option == nullptr) return fail("unknown option --" + longName);
      std::string value;
      if (option->Value == nullptr) {
        if (equals != std::string::npos) return fail(Named(*option) + " takes no value");
      } else if (equals != std::string::npos) {
        value = word.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return fail(Named(*option) + " needs " + option->Value);
      }
      FValues[option->Long].push_back(value);
      continue;
    }
    // A cluster of short options; one that takes a value takes the rest of
    // the word, or else the next word.
    for (size_t k = 1; k < word.size(); ++k) {
      const TOption* option = FindOption(command, std::string(), word[k]);
      if (option == nullptr) return fail(std::string("unknown option -") + word[k]);
      if (option->Value == nullptr) {
        FValues[option->Long].emplace_back();
        continue;
      }
      if (k + 1 < word.size()) {
        FValues[option->Long].push_back(word.substr(k + 1));
      } else if (i + 1 < args.size()) {
        FValues[option->Long].push_back(args[++i]);
      } else {
        return fail(std::string("-") + word[k] + " needs " + option->Value);
      }
      break;
    }
  }
  if (Has("help")) {
    PrintCommandHelp(command);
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
