// The toolkit's common part: the control tree, forms and their modal
// display, the message loop and the dialogs, over the back end's widgets.
#include "toolkit/Forms.h"

#include <algorithm>
#include <exception>

#include "toolkit/Backend.h"

namespace tk {

// Keeps the tree of controls and their settings, and passes each change on to a native widget
// through the back end. A setter stores the new value before it calls the back end, which reads it
// from the control. A modal form runs a message loop of its own, apart from the one in Run, and
// Close ends it by setting a flag. Questions, messages and file dialogs go to a test hook when one
// is set, and otherwise to the native box. Initialize must have succeeded before the first control
// is made.
TApplication Application;

// --- TControl

TControl::TControl(TControlKind kind, TControl* parent, std::string name)
    : FKind(kind), FParent(parent), FName(std::move(name)) {
  if (!Application.Initialized()) throw EToolkitError("the toolkit is not initialised");
  // This runs before the derived part exists, so the back end can use the kind, parent and default
  // settings but not, for instance, a button's handler.
  FNative = backend::Create(*this);
}

TControl::~TControl() { DestroyNative(); }

// Safe to call twice: ~TForm calls it and ~TControl calls it again, finding no children and a null
// FNative.
void TControl::DestroyNative() {
  // Children go first: their widgets live inside this one's.
  FControls.clear();
  if (FNative) backend::Destroy(FNative);
  FNative = nullptr;
}

TForm* TControl::Form() {
  TControl* c = this;
  while (c->FParent) c = c->FParent;
  return c->FKind == TControlKind::Form ? static_cast<TForm*>(c) : nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  backend::UpdateBounds(*this);
}

void TControl::SetCaption(const std::string& caption) {
  FCaption = caption;
  backend::UpdateCaption(*this);
}

void TControl::SetEnabled(bool enabled) {
  FEnabled = enabled;
  backend::UpdateEnabled(*this);
}

void TControl::SetBold(bool bold) {
  FBold = bold;
  backend::UpdateFont(*this);
}

bool TControl::CanFocus() const {
  if (FKind != TControlKind::Edit && FKind != TControlKind::Button) return false;
  // One disabled ancestor is enough: an edit in a disabled group box cannot take the focus though
  // its own flag is still set.
  for (const TControl* c = this; c; c = c->FParent)
    if (!c->FEnabled) return false;
  return true;
}

void TControl::SetFocus() {
  TForm* form = Form();
  if (!form || !CanFocus()) return;
  // Recorded even while the form is hidden, so that Show can give this control the focus later.
  form->SetActiveControl(this);
  if (form->Visible()) backend::Focus(*this);
}

// --- controls

TLabel::TLabel(TControl* parent, std::string name)
    : TControl(TControlKind::Label, parent, std::move(name)) {}

TEdit::TEdit(TControl* parent, std::string name)
    : TControl(TControlKind::Edit, parent, std::move(name)) {}

TButton::TButton(TControl* parent, std::string name)
    : TControl(TControlKind::Button, parent, std::move(name)) {}

void TButton::Click() {
  if (!FOnClick) return;
  try {
    FOnClick(this);
  } catch (const std::exception& e) {
    Application.ShowException(e.what());
  } catch (...) {
    Application.ShowException("Unknown error");
  }
}

TGroupBox::TGroupBox(TControl* parent, std::string name)
    : TControl(TControlKind::GroupBox, parent, std::move(name)) {}

// --- TForm

TForm::TForm(TForm* owner, std::string name)
    : TControl(TControlKind::Form, nullptr, std::move(name)), FOwner(owner) {
  if (FOwner) {
    // The owner frees a form left in this list with delete, so an owned form must come from new or
    // be destroyed before its owner.
    FOwner->FOwned.push_back(this);
    backend::UpdateOwner(*this);
  }
}

TForm::~TForm() {
  while (!FOwned.empty()) delete FOwned.back();  // each one leaves FOwned
  // Called while the form's controls and widgets still exist, so the handler can read them; the
  // owned forms are already gone.
  if (FOnDestroy) FOnDestroy(this);
  if (FVisible) Hide();
  // Run tests FTerminated before it looks at the form, so its loop ends without touching the
  // destroyed object.
  if (Application.MainForm() == this) Application.Terminate();
  if (FOwner) {
    auto& siblings = FOwner->FOwned;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  DestroyNative();
}

void TForm::SetClientSize(int width, int height) { SetBounds(Left(), Top(), width, height); }

// Searches depth first in tab order: with a label, a group box holding an edit, and a button, the
// edit is found before the button.
TControl* TForm::FirstFocusable(TControl* within) const {
  for (const auto& child : within->Controls()) {
    if (child->CanFocus()) return child.get();
    if (TControl* inner = FirstFocusable(child.get())) return inner;
  }
  return nullptr;
}

void TForm::Show() {
  const bool arriving = !FVisible;
  backend::ShowForm(*this);
  FVisible = true;
  if (!FActiveControl || !FActiveControl->CanFocus()) FActiveControl = FirstFocusable(this);
  if (FActiveControl) backend::Focus(*FActiveControl);
  if (arriving && FOnShow) FOnShow(this);
}

void TForm::PressCancel() {
  if (FCancelButton && FCancelButton->CanFocus()) FCancelButton->Click();
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  FOnDropFiles = std::move(handler);
  backend::UpdateDropTarget(*this);
}

void TForm::DropFiles(const std::vector<std::string>& paths) {
  if (!FOnDropFiles || paths.empty()) return;
  try {
    FOnDropFiles(paths);
  } catch (const std::exception& e) {
    Application.ShowException(e.what());
  }
}

void TForm::Hide() {
  backend::HideForm(*this);
  FVisible = false;
}

void TForm::ShowModal() {
  FModal = true;
  FModalDone = false;
  // Comes before Show because FLTK needs a window marked modal before it is shown.
  backend::BeginModal(*this);
  Show();
  backend::ProcessMessages();
  // The hook may call Close; FModalDone is then set already and the loop below never waits.
  if (backend::Hooks().ModalShown) backend::Hooks().ModalShown(*this);
  while (!FModalDone) {
    if (!backend::HandleMessage()) {
      // The quit request has been used up here, so the flag carries it on to the loop in Run.
      Application.Terminate();
      break;
    }
  }
  backend::EndModal(*this);
  Hide();
  FModal = false;
}

void TForm::Close() {
  if (FModal) {
    // Only the flag is set; ShowModal hides the form once the handler that called Close has
    // returned.
    FModalDone = true;
    return;
  }
  Hide();
  if (Application.MainForm() == this) Application.Terminate();
}

// --- TOpenDialog

bool TOpenDialog::Execute() {
  std::optional<std::string> chosen;
  if (backend::Hooks().FileDialog)
    chosen = backend::Hooks().FileDialog(test::TFileDialogCall{FTitle, FFilter, FFileName});
  else
    chosen = backend::ExecuteOpenDialog(*this);
  // After a cancel FFileName keeps its former value, so the next dialog starts with the same name.
  if (!chosen) return false;
  FFileName = *chosen;
  return true;
}

// --- TApplication

TApplication::TApplication() : FTitle(TK_DEFAULT_TITLE) {}

void TApplication::Initialize() {
  if (FInitialized) return;
  backend::Initialize();
  FInitialized = true;
}

void TApplication::SetIcon(const std::string& png) { backend::SetIcon(png); }

void TApplication::Run(TForm& mainForm) {
  FMainForm = &mainForm;
  FTerminated = false;
  mainForm.Show();
  while (!FTerminated && mainForm.Visible()) {
    if (!backend::HandleMessage()) break;
  }
  FMainForm = nullptr;
}

void TApplication::Terminate() { FTerminated = true; }

void TApplication::ProcessMessages() { backend::ProcessMessages(); }

void TApplication::ShowException(const std::string& message) {
  if (backend::Hooks().MessageBoxCapture)
    backend::Hooks().MessageBoxCapture(test::TMessageBoxCall{message, FTitle});
  else
    backend::ShowMessageBox(message, FTitle, true);
}

void ShowMessage(const std::string& text) {
  if (backend::Hooks().MessageBoxCapture)
    backend::Hooks().MessageBoxCapture(test::TMessageBoxCall{text, Application.Title()});
  else
    backend::ShowMessageBox(text, Application.Title(), false);
}

bool AskYesNo(const std::string& text) {
  const backend::THooks& hooks = backend::Hooks();
  if (!hooks.MessageBoxCapture && !hooks.QuestionAnswer)
    return backend::AskMessageBox(text, Application.Title());
  const test::TMessageBoxCall call{text, Application.Title(), true};
  if (hooks.MessageBoxCapture) hooks.MessageBoxCapture(call);
  return hooks.QuestionAnswer && hooks.QuestionAnswer(call);
}

}  // namespace tk
