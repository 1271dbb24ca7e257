// Windows: the console control handler that ends a run.
#include <windows.h>

#include "rtl/Signals.h"
#include "rtl/StagedFile.h"

namespace rtl {

namespace {

constexpr UINT kControlCExit = 0xC000013A;

BOOL WINAPI EndRun(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      RemoveStagedFiles();
      ::ExitProcess(kControlCExit);
    default:
      return FALSE;
  }
}

}  // namespace

void RemoveStagedOnInterrupt() { ::SetConsoleCtrlHandler(EndRun, TRUE); }

}  // namespace rtl
