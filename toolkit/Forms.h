// A small window toolkit: an application object with its message loop,
// fixed-size dialog-frame forms and the few controls Tessaly's windows use.
// Positions are in pixels, relative to the parent's client area; a form's
// own position is on the screen and its size is that of its client area.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tk {

class TControl;
class TForm;
struct TNativeControl;  // the back end's widget behind a control

using TNotifyEvent = std::function<void(TControl* Sender)>;
// The paths of files dropped onto a form, in the order the system gives them.
using TDropFilesEvent = std::function<void(const std::vector<std::string>& Paths)>;

enum class TControlKind { Form, Label, Edit, Button, GroupBox };

// The toolkit cannot start, for example because no display can be reached.
class EToolkitError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TControl {
 public:
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  TControlKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }
  TControl* Parent() const { return FParent; }
  TForm* Form();  // the form that holds the control (itself for a form)
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return FControls; }

  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetBounds(int left, int top, int width, int height);

  // Caption of a form, label, button or group box; text of an edit.
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& caption);
  const std::string& Text() const { return FCaption; }
  void SetText(const std::string& text) { SetCaption(text); }

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  bool Bold() const { return FBold; }
  void SetBold(bool bold);

  bool CanFocus() const;
  void SetFocus();

  // Creates a child control, owned by this one. Children come in tab order.
  template <class T>
  T* Add(std::string name) {
    FControls.push_back(std::unique_ptr<TControl>(new T(this, std::move(name))));
    return static_cast<T*>(FControls.back().get());
  }

  TNativeControl* Native() const { return FNative; }

 protected:
  TControl(TControlKind kind, TControl* parent, std::string name);
  void DestroyNative();

 private:
  TControlKind FKind;
  TControl* FParent;
  std::string FName;
  std::vector<std::unique_ptr<TControl>> FControls;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  std::string FCaption;
  bool FEnabled = true;
  bool FBold = false;
  TNativeControl* FNative = nullptr;
};

class TLabel : public TControl {
  friend class TControl;
  TLabel(TControl* parent, std::string name);
};

// A one-line edit.
class TEdit : public TControl {
  friend class TControl;
  TEdit(TControl* parent, std::string name);
};

// A push button; '&' in the caption marks the access key.
class TButton : public TControl {
 public:
  void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
  // Runs the click handler; an error escaping it goes to the default error box.
  void Click();

 private:
  friend class TControl;
  TButton(TControl* parent, std::string name);
  TNotifyEvent FOnClick;
};

class TGroupBox : public TControl {
  friend class TControl;
  TGroupBox(TControl* parent, std::string name);
};

// A top-level window: fixed-size dialog frame, button-face background.
class TForm : public TControl {
 public:
  // An owned form is released with its owner unless released before.
  TForm(TForm* owner, std::string name);
  ~TForm() override;

  TForm* Owner() const { return FOwner; }
  int OwnedFormCount() const { return static_cast<int>(FOwned.size()); }

  void SetClientSize(int width, int height);

  void Show();
  void Hide();
  bool Visible() const { return FVisible; }
  // Shows the form and waits until it is closed; other forms take no input.
  void ShowModal();
  bool Modal() const { return FModal; }
  // Ends the modal display, or hides the form; closing the main form ends
  // the application's message loop.
  void Close();

  // The control that has (or gets, when the form is next active) the focus.
  TControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TControl* control) { FActiveControl = control; }

  void SetOnDestroy(TNotifyEvent handler) { FOnDestroy = std::move(handler); }
  // Called each time the form comes onto the screen.
  void SetOnShow(TNotifyEvent handler) { FOnShow = std::move(handler); }

  // Escape clicks this button, as its click would.
  TButton* CancelButton() const { return FCancelButton; }
  void SetCancelButton(TButton* button) { FCancelButton = button; }
  void PressCancel();

  // While set, the form takes files dropped onto it.
  void SetOnDropFiles(TDropFilesEvent handler);
  bool AcceptsFiles() const { return static_cast<bool>(FOnDropFiles); }
  void DropFiles(const std::vector<std::string>& paths);

 private:
  TControl* FirstFocusable(TControl* within) const;

  TForm* FOwner;
  std::vector<TForm*> FOwned;
  bool FVisible = false;
  bool FModal = false;
  bool FModalDone = false;
  TControl* FActiveControl = nullptr;
  TButton* FCancelButton = nullptr;
  TNotifyEvent FOnDestroy;
  TNotifyEvent FOnShow;
  TDropFilesEvent FOnDropFiles;
};

// The file-open dialog. A filter is "Description|*.ext|..." or a lone pattern.
class TOpenDialog {
 public:
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }
  const std::string& Filter() const { return FFilter; }
  void SetFilter(const std::string& filter) { FFilter = filter; }
  // The chosen path; the next Execute starts with it.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& fileName) { FFileName = fileName; }
  bool HideReadOnly() const { return FHideReadOnly; }
  void SetHideReadOnly(bool hide) { FHideReadOnly = hide; }
  bool EnableSizing() const { return FEnableSizing; }
  void SetEnableSizing(bool enable) { FEnableSizing = enable; }

  // Shows the dialog modally; true when the user confirmed a file.
  bool Execute();

 private:
  std::string FTitle;
  std::string FFilter;
  std::string FFileName;
  bool FHideReadOnly = false;
  bool FEnableSizing = false;
};

class TApplication {
 public:
  TApplication();
  // Opens the display; raises EToolkitError when there is none.
  void Initialize();
  bool Initialized() const { return FInitialized; }

  // Caption of message boxes; the program's name unless set.
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& title) { FTitle = title; }

  // The forms' icon, as the bytes of an RGBA PNG file, where the system takes
  // it from the program (X11); Windows takes the program's icon resource.
  void SetIcon(const std::string& png);

  // Shows the main form and runs the message loop until it is closed.
  void Run(TForm& mainForm);
  TForm* MainForm() const { return FMainForm; }
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Handles the messages waiting, without blocking.
  void ProcessMessages();

  // The default error box for an error that escaped a handler.
  void ShowException(const std::string& message);

 private:
  bool FInitialized = false;
  std::string FTitle;
  TForm* FMainForm = nullptr;
  bool FTerminated = false;
};

extern TApplication Application;

// A message box with the text, one OK button and the application's title.
void ShowMessage(const std::string& text);
// A message box with the text, Yes and No buttons and the application's
// title; true for Yes. Closing it answers No.
bool AskYesNo(const std::string& text);

}  // namespace tk
