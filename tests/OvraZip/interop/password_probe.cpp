// Reads an archive with a password through the component's API, for the
// encrypted-archive harness (encrypted.py): the password comes on standard
// input, never on the command line.
//   password_probe test ARCHIVE       a line per entry, as ovrazip test
//   password_probe extract ARCHIVE DIR  a line per entry that failed
// The kinds: OK, wrong password, password required, not verifiable,
// damaged, CRC mismatch, or the error's message. Exit status 1 when an
// entry failed.
#include <cstdio>
#include <iostream>
#include <string>

#include "OvraZip/OvraZip.h"

using namespace ovrazip;

namespace {

std::string KindOf(const std::exception& e) {
  if (dynamic_cast<const EZipWrongPassword*>(&e)) return "wrong password";
  if (dynamic_cast<const EZipNotVerifiable*>(&e)) return "not verifiable";
  if (dynamic_cast<const EZipPasswordRequired*>(&e)) return "password required";
  if (dynamic_cast<const EZipCrcMismatch*>(&e)) return "CRC mismatch";
  if (dynamic_cast<const EZipDamaged*>(&e)) return "damaged";
  return e.what();
}

std::string PasswordFromInput() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return password;
}

int Run(const std::string& command, const std::string& archive, const std::string& folder) {
  TOvraZip zip(nullptr);
  zip.OpenReadOnly(archive);
  zip.SetPassword(PasswordFromInput());
  zip.SelectMatching("*");
  int failed = 0;
  auto report = [&](TOvraZipEntriesEntry& entry, const std::exception* error) {
    if (error == nullptr) return (void)std::printf("OK\t%s\n", entry.FileName().c_str());
    std::printf("FAILED\t%s\t%s\n", entry.FileName().c_str(), KindOf(*error).c_str());
    ++failed;
  };
  if (command == "test") {
    zip.EntryList().TestSelected(report);
    return failed > 0 ? 1 : 0;
  }
  zip.SetOverwriteAction(oaOverwriteAll);
  zip.SetContinueOnError(true);
  zip.SetOnExtractError(
      [&](TOvraZip&, TOvraZipEntriesEntry& entry, const std::exception& e) { report(entry, &e); });
  try {
    zip.ExtractSelectedTo(folder);
  } catch (const EZipError&) {
    // each one reported already
  }
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (!((command == "test" && argc == 3) || (command == "extract" && argc == 4))) {
    std::fputs("usage: password_probe test ARCHIVE | extract ARCHIVE DIR < PASSWORD\n", stderr);
    return 2;
  }
  try {
    return Run(command, argv[2], argc == 4 ? argv[3] : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "password_probe: %s\n", e.what());
    return 1;
  }
}
