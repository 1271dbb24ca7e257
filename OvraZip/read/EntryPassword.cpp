/*
 * Fills in a missing password through the OnZipPassword handler and stores it on the component.
 */
#include "read/EntryPassword.h"

#include <string>

#include "archive/ArchiveState.h"
#include "rtl/Secret.h"

namespace ovrazip {

void AskPassword(TOvraZip& zip, const TOvraZipEntriesEntry& entry) {
  if (!entry.Encrypted || !zip.Password().empty() || !zip.OnZipPassword()) return;
  bool& asked = zip.State().PasswordAsked();
  if (asked) return;
  // Set before the handler runs, so a declined question or an exception from it still counts as
  // asked.
  asked = true;
  std::string password;
  bool given = false;
  // Wiped on every way out, the handler's exceptions too.
  struct TWipe {
    std::string& Secret;
    ~TWipe() { rtl::Wipe(Secret); }
  } wipe{password};
  zip.OnZipPassword()(zip, entry.FileName(), password, given);
  if (given) zip.SetPassword(password);
}

}  // namespace ovrazip
