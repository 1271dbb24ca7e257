// Ending a run from outside without leftovers.
#pragma once

namespace rtl {

// From now on SIGINT, SIGTERM and SIGHUP end the run by removing what it has
// staged (RemoveStagedFiles) and then taking the signal's default action;
// on Windows Ctrl-C, Ctrl-Break and closing the console remove them and end
// the process with STATUS_CONTROL_C_EXIT (0xC000013A). For a program's
// start-up.
void RemoveStagedOnInterrupt();

}  // namespace rtl
