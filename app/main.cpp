// Tessaly: the windowed map repair. "Tessaly MAP" starts with MAP chosen, as
// dropping a map on the program or "Open with" asks.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/MainForm.h"
#include "rtl/Os.h"
#include "rtl/Signals.h"

int main(int argc, char** argv) {
  rtl::os::PrepareCommandLine(argc, argv, rtl::os::Wildcards::Keep);
  rtl::RemoveStagedOnInterrupt();
  try {
    tk::Application.Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tessaly: %s\n", e.what());
    return 1;
  }
  auto mainForm = std::make_unique<tessaly::TForm1>(nullptr);
  tessaly::Form1 = mainForm.get();
  if (argc > 1) tessaly::Form1->edFileName->SetText(argv[1]);
  tk::Application.Run(*mainForm);
  tessaly::Form1 = nullptr;
  return 0;
}
