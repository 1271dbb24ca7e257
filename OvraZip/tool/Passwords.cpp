#include "tool/Passwords.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>

#include "rtl/Exceptions.h"
#include "rtl/Os.h"
#include "rtl/Secret.h"
#include "rtl/Streams.h"
#include "tool/CommandLine.h"
#include "tool/ToolSupport.h"

namespace tool {

namespace {

const std::string kGivingOptions = "--password-file FILE or --password-stdin";

// Wipes a password held here on every path.
struct TWipeOnExit {
  std::string& Secret;
  ~TWipeOnExit() { rtl::Wipe(Secret); }
};

// The first line of what read gives a piece at a time, without its line end.
template <typename TRead>
std::string FirstLine(TRead read) {
  std::string line;
  char piece[256];
  for (size_t got; (got = read(piece, sizeof piece)) > 0;) {
    const std::string_view text(piece, got);
    const size_t end = text.find('\n');
    line.append(text.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  volatile char* wipe = piece;
  for (size_t i = 0; i < sizeof piece; ++i) wipe[i] = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string FromFile(const std::string& path) {
  rtl::TFileStream file(path, rtl::fmOpenRead);
  return FirstLine([&file](char* buffer, size_t size) {
    return static_cast<size_t>(file.Read(buffer, static_cast<int32_t>(size)));
  });
}

std::string FromStdin() {
  // A byte at a time: what follows the line stays unread.
  return FirstLine([](char* buffer, size_t) -> size_t {
    const int c = std::fgetc(stdin);
    if (c == EOF) return 0;
    buffer[0] = static_cast<char>(c);
    return 1;
  });
}

// The password the options give into password; an error text when it
// cannot be read or is empty. Empty and no error: none was given.
std::string ReadGiven(const TCommandLine& line, std::string& password) {
  try {
    if (line.Has("password-file")) {
      password = FromFile(line.Value("password-file"));
      if (password.empty()) return "the first line of " + line.Value("password-file") + " is empty";
    } else if (line.Has("password-stdin")) {
      password = FromStdin();
      if (std::ferror(stdin)) return "cannot read the password from standard input";
      if (password.empty()) return "the first line of standard input is empty";
    }
  } catch (const std::exception& e) {
    return std::string("cannot read the password: ") + e.what();
  }
  return std::string();
}

bool Given(const TCommandLine& line) {
  return line.Has("password-file") || line.Has("password-stdin");
}

}  // namespace

const std::vector<rtl::TOption>& PasswordOptions() {
  static const std::vector<rtl::TOption> rows = {
      {"password-file", 0, "FILE", "the password: the first line of FILE, without its\nline end"},
      {"password-stdin", 0, nullptr, "the password: the first line of standard input"}};
  return rows;
}

std::string CheckPasswordOptions(const TCommandLine& line, const std::string& archive) {
  if (line.Has("password-file") && line.Has("password-stdin"))
    return "--password-file and --password-stdin both give the password";
  if (line.Has("password-stdin") && archive == "-")
    return "--password-stdin and an ARCHIVE of - both read standard input";
  return std::string();
}

void TPasswordHint::Print() const {
  if (FMissing) Note("give the password with " + kGivingOptions);
}

std::string UsePasswordOptions(const TCommandLine& line, ovrazip::TOvraZip& zip,
                               TProgressLine& progress, TPasswordHint& hint) {
  if (Given(line)) {
    std::string password;
    TWipeOnExit wipe{password};
    const std::string error = ReadGiven(line, password);
    if (error.empty()) zip.SetPassword(password);
    return error;
  }
  // Asked once, at the first entry that needs it; entries may be unpacked
  // on several threads. Without an answer each such entry fails with its
  // own reason, and the hint follows them.
  auto asking = std::make_shared<std::mutex>();
  zip.SetOnZipPassword([asking, &progress, &hint](ovrazip::TOvraZip&, const std::string& entryName,
                                                  std::string& password, bool& given) {
    const std::lock_guard<std::mutex> lock(*asking);
    progress.Clear();
    given = rtl::os::ReadHiddenLine("Password for " + EscapeName(entryName) + ": ", password) &&
            !password.empty();
    if (!given) hint.SetMissing();
  });
  return std::string();
}

std::string UseEncryptionPassword(const TCommandLine& line, ovrazip::TOvraZip& zip) {
  std::string password, again;
  TWipeOnExit wipe{password}, wipeAgain{again};
  if (Given(line)) {
    if (std::string error = ReadGiven(line, password); !error.empty()) return error;
  } else {
    if (!rtl::os::ReadHiddenLine("Password: ", password))
      return "no terminal to ask for the password on: give it with " + kGivingOptions;
    if (password.empty()) return "the password is empty";
    if (!rtl::os::ReadHiddenLine("Verify password: ", again) || again != password)
      return "the passwords do not match";
  }
  zip.SetPassword(password);
  zip.SetEncryptNewEntries(true);
  return std::string();
}

}  // namespace tool
