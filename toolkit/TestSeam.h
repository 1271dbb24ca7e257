// What tests need from the toolkit: the state of the native widgets read
// back, clicks, the file dialog's and message boxes' answers, the modal
// display handed to the test, and pictures of forms.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Forms.h"

namespace tk::test {

// A control as its native widget shows it. For a form, Left and Top are
// its screen position and Width and Height its client size.
struct TControlState {
  TControlKind Kind = TControlKind::Form;
  int Left = 0, Top = 0, Width = 0, Height = 0;  // in the design's pixels (96 dpi)
  std::string Text;
  bool Enabled = false;
  bool Bold = false;
  bool Focused = false;
  bool Visible = false;
  // Labels only: some of the text, as drawn in its font, falls outside the label.
  bool TextClipped = false;
  // Forms only: dialog frame without sizing border and minimise and maximise
  // boxes, with a close command.
  bool FixedFrame = false;
};
TControlState Inspect(const TControl& control);

// Clicks the button through its native widget.
void Click(TButton& button);

// Sends a key to the form as the keyboard would: Alt with a letter (an
// access key), or Enter ('\r') or Escape ('\x1b') without Alt. Handled
// before it returns.
void PressKey(TForm& form, char key, bool alt);

// Sends the title bar's close command to the form.
void CloseFromTitleBar(TForm& form);

// Drops the files onto the form as the desktop would, through the system's
// drop messages. Handled before it returns.
void DropFiles(TForm& form, const std::vector<std::string>& paths);

// Handles the messages waiting, without blocking.
void ProcessMessages();

// "win32" or "fltk".
const char* BackendName();

struct TFileDialogCall {
  std::string Title;
  std::string Filter;
  std::string FileName;  // the name the dialog starts with
};
// While set, a file dialog does not show; the answer is the path chosen,
// or nothing for a cancel.
using TFileDialogAnswer = std::function<std::optional<std::string>(const TFileDialogCall&)>;
void SetFileDialogAnswer(TFileDialogAnswer answer);

struct TMessageBoxCall {
  std::string Text;
  std::string Caption;
  bool Question = false;  // Yes and No rather than OK
};
// While set, a message box does not show: it is handed over and answered OK,
// or for a question as SetQuestionAnswer says.
void SetMessageBoxCapture(std::function<void(const TMessageBoxCall&)> capture);
// While set, a Yes/No question does not show: true answers Yes. With a
// capture and no answer set, a question is answered No.
void SetQuestionAnswer(std::function<bool(const TMessageBoxCall&)> answer);

// While set, called with every form shown modally, once it is on the screen;
// the test closes the form from there.
void SetOnModalShown(std::function<void(TForm&)> onShown);

// Clears all of the above.
void Reset();

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;            // rows top down, 3 bytes per pixel
  uint32_t Pixel(int x, int y) const;  // 0xRRGGBB
};
// The client area of a shown form as it is on the screen.
TImage Capture(TForm& form);
// Writes the image as an 8-bit RGB PNG file; false when the file cannot be written.
bool WritePng(const TImage& image, const std::string& path);

// The button-face colour forms are painted in, 0xRRGGBB.
uint32_t ButtonFaceColour();

// The screen's size in its pixels.
void ScreenSize(int& width, int& height);

// A length of the design (96 dpi) in the screen's pixels, as drawn.
int DesignToPixels(int design);

}  // namespace tk::test
