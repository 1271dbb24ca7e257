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
  auto mainForm = std::make_unique<TForm1>(nullptr);
  Form1 = mainForm.get();
  tk::Application.Run(*mainForm);
  Form1 = nullptr;
  return 0;
}
