// What each back end (win32/, fltk/) provides to the common toolkit code.
// Only the toolkit's own sources include this.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/Forms.h"
#include "toolkit/TestSeam.h"

namespace tk::backend {

// Opens the display and creates the fonts; raises EToolkitError.
void Initialize();

// Creates the native widget of a control whose parent's widget exists, or
// of a form (hidden); the widget takes the control's current settings.
TNativeControl* Create(TControl& control);
void Destroy(TNativeControl* native);

// A form's owner stays above it in the window stack.
void UpdateOwner(TForm& form);
void UpdateBounds(TControl& control);
void UpdateCaption(TControl& control);
void UpdateEnabled(TControl& control);
void UpdateFont(TControl& control);
void Focus(TControl& control);
// Takes dropped files while the form has a handler for them.
void UpdateDropTarget(TForm& form);
void SetIcon(const std::string& png);

void ShowForm(TForm& form);
void HideForm(TForm& form);
// Other forms take no input while a modal form is shown.
void BeginModal(TForm& form);
void EndModal(TForm& form);

// Waits for the next message and handles it. False when the application
// has been asked to quit by the system.
bool HandleMessage();
void ProcessMessages();

// The native file-open dialog: the chosen path, or nothing on cancel.
std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& dialog);
void ShowMessageBox(const std::string& text, const std::string& caption, bool error);
// True for Yes.
bool AskMessageBox(const std::string& text, const std::string& caption);

test::TControlState Inspect(const TControl& control);
void Click(TButton& button);
void PressKey(TForm& form, char key, bool alt);
void CloseFromTitleBar(TForm& form);
void DropFiles(TForm& form, const std::vector<std::string>& paths);
const char* Name();
void ScreenSize(int& width, int& height);
test::TImage Capture(TForm& form);
uint32_t ButtonFaceColour();
int DesignToPixels(int design);

// Hooks the test seam sets; empty in the program.
struct THooks {
  test::TFileDialogAnswer FileDialog;
  std::function<void(const test::TMessageBoxCall&)> MessageBoxCapture;
  std::function<bool(const test::TMessageBoxCall&)> QuestionAnswer;
  std::function<void(TForm&)> ModalShown;
};
THooks& Hooks();

}  // namespace tk::backend
