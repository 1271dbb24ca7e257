// POSIX: the handler of the signals that end a run.
#include <signal.h>

#include "rtl/Signals.h"
#include "rtl/StagedFile.h"

namespace rtl {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void EndRun(int signal) {
  RemoveStagedFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);  // delivered when the handler returns: the status says the signal
}

}  // namespace

void RemoveStagedOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = EndRun;
  sigemptyset(&action.sa_mask);
  for (int signal : kEndingSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kEndingSignals) {
    struct sigaction old {};
    // A signal ignored when we started (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace rtl
