// Locale-aware 8-bit strings through the C library's multibyte functions in
// the user's locale. Bytes that are not valid in the locale follow ASCII
// rules, so any byte string can be handled.
#include "rtl/AnsiStrings.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <vector>

namespace rtl {

namespace {

// Takes the user's locale for character types unless the program already
// chose one.
void EnsureLocale() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0 || std::strcmp(current, "POSIX") == 0)
      std::setlocale(LC_CTYPE, "");
  });
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Invalid bytes are coded above every real character.
constexpr wint_t kInvalidBase = 0x110000;

// Walks s character by character in the locale's encoding: onChar(at,
// length, wc) for each valid character, onInvalid(at) for a byte that is not
// valid in it (which is then taken alone).
template <class OnChar, class OnInvalid>
void WalkCharacters(const std::string& s, OnChar&& onChar, OnInvalid&& onInvalid) {
  std::mbstate_t state{};
  size_t i = 0;
  while (i < s.size()) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, s.data() + i, s.size() - i, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      onInvalid(i);
      state = std::mbstate_t{};
      ++i;
      continue;
    }
    if (n == 0) n = 1;  // an embedded NUL
    onChar(i, n, wc);
    i += n;
  }
}

// Lower-cased code points of s; an invalid byte b becomes kInvalidBase + its
// ASCII-lowered value.
std::vector<wint_t> LowerCodes(const std::string& s) {
  std::vector<wint_t> codes;
  WalkCharacters(
      s,
      [&](size_t, size_t, wchar_t wc) { codes.push_back(std::towlower(static_cast<wint_t>(wc))); },
      [&](size_t at) {
        codes.push_back(kInvalidBase + static_cast<unsigned char>(AsciiLower(s[at])));
      });
  return codes;
}

bool LocaleIsDoubleByte() {
  if (MB_CUR_MAX < 2) return false;
  const char* codeset = nl_langinfo(CODESET);
  return codeset == nullptr ||
         (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0);
}

// A byte leads a double-byte character when it is incomplete alone and
// completes to one character with some trail byte.
bool LeadsTwoByteCharacter(unsigned char c) {
  char alone[1] = {static_cast<char>(c)};
  std::mbstate_t state{};
  if (std::mbrlen(alone, 1, &state) != static_cast<size_t>(-2)) return false;
  for (int trail = 0x40; trail <= 0xFE; ++trail) {
    char pair[2] = {static_cast<char>(c), static_cast<char>(trail)};
    std::mbstate_t pairState{};
    if (std::mbrlen(pair, 2, &pairState) == 2) return true;
  }
  return false;
}

const std::array<bool, 256>& LeadBytes() {
  static const std::array<bool, 256> table = [] {
    EnsureLocale();
    std::array<bool, 256> t{};
    if (LocaleIsDoubleByte())
      for (int c = 0x80; c < 256; ++c) t[c] = LeadsTwoByteCharacter(static_cast<unsigned char>(c));
    return t;
  }();
  return table;
}

}  // namespace

// Every character keeps its byte length, as in place lower-casing on Windows
// does: where the lower-case form would be longer or shorter, the character
// stays as it is.
std::string AnsiLowerCase(const std::string& s) {
  // Plain ASCII needs no locale; every name of a walk goes through here.
  if (std::all_of(s.begin(), s.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower = s;
    for (char& c : lower) c = AsciiLower(c);
    return lower;
  }
  EnsureLocale();
  std::string result;
  result.reserve(s.size());
  WalkCharacters(
      s,
      [&](size_t at, size_t n, wchar_t wc) {
        char out[MB_LEN_MAX];
        std::mbstate_t outState{};
        const size_t m = std::wcrtomb(
            out, static_cast<wchar_t>(std::towlower(static_cast<wint_t>(wc))), &outState);
        if (m == n)
          result.append(out, m);
        else
          result.append(s, at, n);
      },
      [&](size_t at) { result += AsciiLower(s[at]); });
  return result;
}

int AnsiCompareText(const std::string& a, const std::string& b) {
  EnsureLocale();
  std::vector<wint_t> ca = LowerCodes(a);
  std::vector<wint_t> cb = LowerCodes(b);
  if (ca == cb) return 0;
  auto plain = [](const std::vector<wint_t>& codes) {
    for (wint_t c : codes)
      if (c == 0 || c >= kInvalidBase) return false;
    return true;
  };
  if (plain(ca) && plain(cb)) {
    // The locale's collation order, as CompareString uses on Windows.
    std::wstring wa(ca.begin(), ca.end());
    std::wstring wb(cb.begin(), cb.end());
    int r = std::wcscoll(wa.c_str(), wb.c_str());
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return ca < cb ? -1 : 1;
}

bool IsLeadByte(unsigned char c) { return LeadBytes()[c]; }

}  // namespace rtl
