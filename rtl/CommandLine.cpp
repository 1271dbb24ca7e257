/*
 * Sorts a program's words into options and operands, using a table of known options. Parse walks
 * the words and hands option words to ReadLong or ReadShorts, which share its index so that they
 * can step past a value in the next word. Both end in Take, which records the option, or in
 * Refuse, which fills FFault and returns false. Parsing stops at the first fault, and what was
 * recorded before it stays.
 */
#include "rtl/CommandLine.h"

#include "rtl/Os.h"

namespace rtl {

TCommandLine::TCommandLine(const std::vector<TOption>& options, TShortOptions shorts)
    : FOptions(options), FShorts(shorts) {}

// The last of repeated values wins. An option that was not given and one given without a value
// both yield an empty string.
std::string TCommandLine::Value(const std::string& option) const {
  const auto found = FValues.find(option);
  return found == FValues.end() ? std::string() : found->second.back();
}

bool TCommandLine::Parse(const std::vector<std::string>& words) {
  bool optionsEnded = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // A lone "-" is shorter than two characters and so counts as an operand.
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      FOperands.push_back(word);
    } else if (word == "--") {
      optionsEnded = true;
    } else if (!(word[1] == '-' ? ReadLong(words, i) : ReadShorts(words, i))) {
      return false;
    } else if (!FGiven.empty() && FGiven.back()->Ends) {
      // An option marked Ends stops the parse with success, so the words after it are neither read
      // nor checked.
      return true;
    }
  }
  return true;
}

bool TCommandLine::ReadLong(const std::vector<std::string>& words, size_t& i) {
  const std::string& word = words[i];
  const size_t equals = word.find('=');
  const bool joined = equals != std::string::npos;
  // "--level=9" gives the name "--level"; without '=' the position is npos and substr returns the
  // whole word.
  const std::string name = word.substr(0, equals);
  const TOption* option = FindLong(name.substr(2));
  if (option == nullptr) return Refuse(TUsageFault::UnknownOption, word, name, nullptr);
  if (option->Value == nullptr) {
    if (joined)
      return Refuse(TUsageFault::UnwantedValue, word, name, option, word.substr(equals + 1));
    return Take(*option, word, name, std::string());
  }
  if (joined) return Take(*option, word, name, word.substr(equals + 1));
  if (i + 1 == words.size()) return Refuse(TUsageFault::MissingValue, word, name, option);
  // The next word is taken as the value even when it begins with a dash.
  return Take(*option, word, name, words[++i]);
}

bool TCommandLine::ReadShorts(const std::vector<std::string>& words, size_t& i) {
  const std::string& word = words[i];
  if (FShorts == TShortOptions::Alone && word.size() > 2)
    return Refuse(TUsageFault::UnknownOption, word, word, nullptr);
  // In a cluster, an option that takes a value takes the rest of the word.
  for (size_t k = 1; k < word.size(); ++k) {
    const std::string name = std::string("-") + word[k];
    const TOption* option = FindShort(word[k]);
    if (option == nullptr) return Refuse(TUsageFault::UnknownOption, word, name, nullptr);
    if (option->Value == nullptr) {
      if (!Take(*option, word, name, std::string())) return false;
      if (option->Ends) return true;
      continue;
    }
    // If v takes no value and o does, "-vofile" gives v and then o with the value "file".
    if (k + 1 < word.size()) return Take(*option, word, name, word.substr(k + 1));
    if (i + 1 == words.size()) return Refuse(TUsageFault::MissingValue, word, name, option);
    return Take(*option, word, name, words[++i]);
  }
  return true;
}

bool TCommandLine::Take(const TOption& option, const std::string& word, const std::string& name,
                        const std::string& value) {
  if (option.Valid != nullptr && !option.Valid(value))
    return Refuse(TUsageFault::InvalidValue, word, name, &option, value);
  // Stored under the long name, so both spellings of an option add to the same values.
  FValues[option.Long].push_back(value);
  FGiven.push_back(&option);
  return true;
}

bool TCommandLine::Refuse(TUsageFault::TKind kind, const std::string& word, const std::string& name,
                          const TOption* option, const std::string& value) {
  FFault = {kind, word, name, option, value};
  return false;
}

const TOption* TCommandLine::FindLong(const std::string& name) const {
  for (const TOption& option : FOptions) {
    if (name == option.Long) return &option;
  }
  return nullptr;
}

const TOption* TCommandLine::FindShort(char name) const {
  for (const TOption& option : FOptions) {
    // A Short of 0 marks an option that has no short form.
    if (option.Short != 0 && name == option.Short) return &option;
  }
  return nullptr;
}

bool GivesOption(const std::vector<std::string>& words, const std::string& option) {
  for (const std::string& word : words) {
    if (word == "--") return false;
    if (word == option) return true;
  }
  return false;
}

// Skips the program's own name, so argc must be at least 1.
std::vector<std::string> ProgramWords(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  if (!words.empty() && os::IsPlatformHelp(words[0])) words[0] = "--help";
  return words;
}

}  // namespace rtl
