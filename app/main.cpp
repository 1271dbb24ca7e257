// Tessaly: the windowed map repair.
#include <cstdio>
#include <exception>
#include <memory>

#include "app/MainForm.h"

int main() {
  try {
    tk::Application.Initialize();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Tessaly: %s\n", e.what());
    return 1;
  }
  auto mainForm = std::make_unique<tessaly::TForm1>(nullptr);
  tessaly::Form1 = mainForm.get();
  tk::Application.Run(*mainForm);
  tessaly::Form1 = nullptr;
  return 0;
}
