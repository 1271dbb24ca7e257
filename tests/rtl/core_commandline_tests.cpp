// The option parser: both ways of taking short options, values, what ends
// the options, and each fault with the words it names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/CommandLine.h"

namespace {

bool IsDigit(const std::string& text) {
  return text.size() == 1 && text[0] >= '0' && text[0] <= '9';
}

const std::vector<rtl::TOption> kOptions = {
    {.Long = "help", .Short = 'h', .Ends = true},
    {.Long = "quiet", .Short = 'q'},
    {.Long = "dir", .Short = 'd', .Value = "DIR"},
    {.Long = "level", .Value = "N", .Valid = IsDigit},
    {.Long = "plain"},  // no short name: "--=x" must not find it
};

using Fault = rtl::TUsageFault;
constexpr auto Alone = rtl::TShortOptions::Alone;
constexpr auto Clustered = rtl::TShortOptions::Clustered;

struct TCase {
  std::vector<std::string> words;
  rtl::TShortOptions shorts;
  std::string read;  // "operands|dir|options given", or "!kind name word value" for a fault
};

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& word : words) joined.append(word).append(" ");
  return joined;
}

std::string Read(const rtl::TCommandLine& line) {
  std::vector<std::string> given;
  for (const rtl::TOption* option : line.Given()) given.emplace_back(option->Long);
  return Joined(line.Operands())
      .append("|")
      .append(line.Value("dir"))
      .append("|")
      .append(Joined(given));
}

std::string FaultOf(const rtl::TCommandLine& line) {
  static const char* const kKinds[] = {"!unknown", "!unwanted", "!missing", "!invalid"};
  const Fault& f = line.Fault();
  return Joined({kKinds[f.Kind], f.Name, f.Word}).append(f.Value);
}

const TCase kCases[] = {
    // Options anywhere among operands; both value spellings; the last value counts.
    {{"a", "--dir", "x", "b", "--dir=y", "-q"}, Alone, "a b |y|dir dir quiet "},
    {{"-", "--", "-q", "--dir"}, Alone, "- -q --dir ||"},
    // Clusters: switches, then a value from the rest of the word or the next word.
    {{"-qdx", "a"}, Clustered, "a |x|quiet dir "},
    {{"-qd", "x"}, Clustered, "|x|quiet dir "},
    {{"-qd"}, Clustered, "!missing -d -qd "},
    {{"-qz"}, Clustered, "!unknown -z -qz "},
    {{"-qd"}, Alone, "!unknown -qd -qd "},
    {{"-d"}, Alone, "!missing -d -d "},
    // An option that ends the line: what follows is not read.
    {{"-q", "--help", "--bogus", "a"}, Alone, "||quiet help "},
    {{"-hz"}, Clustered, "||help "},
    {{"--bogus=1"}, Alone, "!unknown --bogus --bogus=1 "},
    {{"--=x"}, Alone, "!unknown -- --=x "},
    {{"--quiet=1"}, Alone, "!unwanted --quiet --quiet=1 1"},
    {{"--level=7", "--level", "x"}, Alone, "!invalid --level --level x"},
    {{"a", "--level"}, Alone, "!missing --level --level "},
};

TEST(CommandLine, ReadsByTheTable) {
  for (const TCase& c : kCases) {
    rtl::TCommandLine line(kOptions, c.shorts);
    const bool parsed = line.Parse(c.words);
    EXPECT_EQ(parsed ? Read(line) : FaultOf(line), c.read) << ::testing::PrintToString(c.words);
  }
}

TEST(CommandLine, GivesOptionLooksBeforeTheEndOfOptions) {
  EXPECT_TRUE(rtl::GivesOption({"--bogus", "a", "--salvage"}, "--salvage"));
  EXPECT_FALSE(rtl::GivesOption({"a", "--", "--salvage"}, "--salvage"));
  EXPECT_FALSE(rtl::GivesOption({"--salvage=1"}, "--salvage"));
}

}  // namespace
