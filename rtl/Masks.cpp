// File-name masks. The mask is compiled into single-character tests, each
// possibly preceded by a skip; matching is the greedy-skip walk that backs up
// to the latest skip only, which is complete because every test takes
// exactly one character, and costs at most mask length times name length.
#include "rtl/Masks.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"

namespace rtl {

namespace {

constexpr int kMaxSkippedTests = 30;

// A character is one byte, or a double-byte character as (lead << 8) | trail.
using CharCode = uint32_t;

enum class TestKind { Any, Char, Set, End };

struct Test {
  TestKind kind = TestKind::Any;
  bool skipBefore = false;
  CharCode code = 0;                               // Char
  std::vector<std::pair<CharCode, CharCode>> set;  // Set: inclusive ranges
  bool negated = false;                            // Set
};

CharCode ReadChar(const std::string& s, size_t& pos) {
  unsigned char c = static_cast<unsigned char>(s[pos]);
  if (pos + 1 < s.size() && IsLeadByte(c)) {
    CharCode code = (CharCode{c} << 8) | static_cast<unsigned char>(s[pos + 1]);
    pos += 2;
    return code;
  }
  pos += 1;
  return c;
}

bool IsAsciiLetter(CharCode c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
CharCode OtherCase(CharCode c) { return c ^ 0x20; }

[[noreturn]] void Invalid(const std::string& mask, size_t position) {
  throw EMaskException(
      Format("'%s' is an invalid mask at (%d)", mask.c_str(), static_cast<int>(position)));
}

// Reads the set that begins with '[' at pos; leaves pos behind its ']'.
void ReadSet(const std::string& mask, size_t& pos, Test& test) {
  size_t open = pos;
  test.kind = TestKind::Set;
  ++pos;
  if (pos < mask.size() && mask[pos] == '!') {
    test.negated = true;
    ++pos;
  }
  if (pos < mask.size() && mask[pos] == '-') Invalid(mask, pos + 1);
  if (pos < mask.size() && mask[pos] == ']') Invalid(mask, pos + 1);
  for (;;) {
    if (pos >= mask.size()) Invalid(mask, open + 1);
    if (mask[pos] == ']') {
      ++pos;
      return;
    }
    CharCode low = ReadChar(mask, pos);
    CharCode high = low;
    // A '-' just before the closing ']' is a member, not a range.
    if (pos + 1 < mask.size() && mask[pos] == '-' && mask[pos + 1] != ']') {
      ++pos;
      high = ReadChar(mask, pos);
    }
    if (low <= high) test.set.emplace_back(low, high);
  }
}

std::vector<Test> Compile(const std::string& mask) {
  std::vector<Test> tests;
  bool skip = false;
  size_t skipStart = 0;
  int skippedTests = 0;
  auto add = [&](Test test) {
    if (skip && ++skippedTests > kMaxSkippedTests) Invalid(mask, skipStart + 1);
    test.skipBefore = skip;
    skip = false;
    tests.push_back(std::move(test));
  };
  size_t pos = 0;
  while (pos < mask.size()) {
    char c = mask[pos];
    Test test;
    if (c == '*') {
      if (!skip) skipStart = pos;
      skip = true;
      ++pos;
      continue;
    }
    if (c == '?') {
      bool afterStar = pos > 0 && mask[pos - 1] == '*';
      ++pos;
      if (afterStar) continue;
      test.kind = TestKind::Any;
    } else if (c == '[') {
      ReadSet(mask, pos, test);
    } else {
      test.kind = TestKind::Char;
      test.code = ReadChar(mask, pos);
    }
    add(std::move(test));
  }
  Test end;
  end.kind = TestKind::End;
  add(std::move(end));
  return tests;
}

bool InSet(const Test& test, CharCode c) {
  for (const auto& [low, high] : test.set) {
    if (c >= low && c <= high) return true;
    if (IsAsciiLetter(c) && OtherCase(c) >= low && OtherCase(c) <= high) return true;
  }
  return false;
}

bool Passes(const Test& test, CharCode c) {
  switch (test.kind) {
    case TestKind::Any:
      return true;
    case TestKind::Char:
      return c == test.code || (IsAsciiLetter(c) && OtherCase(c) == test.code);
    case TestKind::Set:
      return InSet(test, c) != test.negated;
    case TestKind::End:
      return false;
  }
  return false;
}

std::vector<CharCode> SplitChars(const std::string& name) {
  std::vector<CharCode> chars;
  size_t pos = 0;
  while (pos < name.size()) chars.push_back(ReadChar(name, pos));
  return chars;
}

}  // namespace

bool MatchesFileMask(const std::string& name, const std::string& mask) {
  const std::vector<Test> tests = Compile(mask);
  const std::vector<CharCode> chars = SplitChars(name);
  const size_t endTest = tests.size() - 1;
  size_t t = 0;  // next test
  size_t c = 0;  // next character
  bool inSkip = false;
  size_t retryTest = 0;  // the latest skipped test
  size_t retryChar = 0;  // where its skipped run would end next
  for (;;) {
    if (t < endTest && tests[t].skipBefore && !(inSkip && retryTest == t)) {
      inSkip = true;
      retryTest = t;
      retryChar = c;
    }
    bool passed = false;
    if (t == endTest) {
      if (c == chars.size() || tests[t].skipBefore) return true;
    } else if (c < chars.size() && Passes(tests[t], chars[c])) {
      passed = true;
    }
    if (passed) {
      ++t;
      ++c;
      continue;
    }
    // Out of characters: a longer skipped run leaves even fewer.
    if (c >= chars.size() && t < endTest) return false;
    // Let the latest skip take one more character and try again from there.
    if (!inSkip || retryChar >= chars.size()) return false;
    ++retryChar;
    t = retryTest;
    c = retryChar;
  }
}

}  // namespace rtl
