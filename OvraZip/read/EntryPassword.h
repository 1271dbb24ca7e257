// The password encrypted entries are read with. Internal to the component.
#pragma once

#include "OvraZip/ZipComponent.h"
#include "OvraZip/ZipEntries.h"

namespace ovrazip {

// Before an encrypted entry is read, on the calling thread: with no
// Password set, OnZipPassword is asked, once for the open archive; a
// password it gives becomes the component's Password.
void AskPassword(TOvraZip& zip, const TOvraZipEntriesEntry& entry);

}  // namespace ovrazip
