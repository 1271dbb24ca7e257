// Tessaly: the windowed map repair. "Tessaly MAP..." starts with the first
// MAP chosen, as dropping maps on the program or "Open with" asks.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "TessalyIcon.h"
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
  tk::Application.SetIcon(
      std::string(reinterpret_cast<const char*>(kTessalyIconPng), sizeof kTessalyIconPng));
  auto mainForm = std::make_unique<tessaly::TForm1>(nullptr);
  tessaly::Form1 = mainForm.get();
  tessaly::Form1->TakeMaps(std::vector<std::string>(argv + 1, argv + argc));
  tk::Application.Run(*mainForm);
  tessaly::Form1 = nullptr;
  return 0;
}
