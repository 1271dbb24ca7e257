// The FLTK back end: forms are Fl_Windows, controls FLTK widgets placed in
// window coordinates, text in an 11-pixel sans-serif face.
#include "toolkit/Backend.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace tk {

// Shows each control as an FLTK widget, reached through this record, and copies the control's
// settings into it. Create puts the widget into its parent's group and gives it the control as
// callback data, by which FLTK later calls Close or Click. Positions are relative to the parent in
// the toolkit but to the window in FLTK, so they are converted when set and converted back in
// Inspect. Initialize has to open the display and register the two fonts before widgets are made.
// Message boxes are built here from the same label, button and window classes and wait in a loop
// of their own.
struct TNativeControl {
  Fl_Widget* Widget;
};

namespace backend {
namespace {

constexpr int kFontSize = 11;
// A condensed sans-serif face: its widths come close to those of the design
// font, so texts fit the designed sizes. Fontconfig stands in another sans
// face where it is missing.
constexpr Fl_Font kNormalFont = FL_FREE_FONT;
// These are only slots in FLTK's font table; Initialize puts the faces into them.
constexpr Fl_Font kBoldFont = FL_FREE_FONT + 1;

Fl_Font FontFor(bool bold) { return bold ? kBoldFont : kNormalFont; }

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Skipping the '\r' of a pair makes "\r\n" one break, so "a\r\nb\rc" gives three lines. Empty
    // text gives one empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r')
      lines.emplace_back();
    else
      lines.back() += text[i];
  }
  return lines;
}

// Text drawn as it is: FLTK's own labels would take '@' and '&' for markup.
class TkLabel : public Fl_Widget {
 public:
  TkLabel(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {
    box(FL_NO_BOX);
    labelsize(kFontSize);
    labelfont(kNormalFont);
    // Keeps keyboard navigation from stopping at a label.
    clear_visible_focus();
  }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text) {
    FText = text;
    // The label has no box to clear its background, so the parent must repaint or the new text
    // would be drawn over the old.
    if (parent()) parent()->redraw();
  }
  // Width and height of the text in the label's font.
  void Measure(int& w, int& h) const {
    // fl_width and fl_height refer to the font set last, so it has to be chosen before measuring.
    fl_font(labelfont(), labelsize());
    w = 0;
    std::vector<std::string> lines = SplitLines(FText);
    for (const auto& line : lines)
      w = std::max(w, static_cast<int>(fl_width(line.data(), static_cast<int>(line.size())) + 0.5));
    h = static_cast<int>(lines.size()) * fl_height();
  }

 protected:
  void draw() override {
    fl_font(labelfont(), labelsize());
    // active_r also looks at the parents, so a label in a disabled group is greyed too.
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    // fl_draw takes the baseline, not the top edge; this puts the top of the first line at y().
    int baseline = y() + fl_height() - fl_descent();
    for (const auto& line : SplitLines(FText)) {
      fl_draw(line.data(), static_cast<int>(line.size()), x(), baseline);
      baseline += fl_height();
    }
  }

 private:
  std::string FText;
};

// Windows buttons also take Enter when they have the focus.
class TkButton : public Fl_Button {
 public:
  TkButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
    labelsize(kFontSize);
    labelfont(kNormalFont);
    box(FL_UP_BOX);
    down_box(FL_DOWN_BOX);
  }
  int handle(int event) override {
    // Fl_Button itself reacts to the space bar when focused, so Enter is handled here and reported
    // as used.
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

class TkWindow : public Fl_Window {
 public:
  TkWindow(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}
  void Fix(int w, int h) {
    FFixedW = w;
    FFixedH = h;
    // Equal minimum and maximum sizes stop the user from resizing the window.
    size_range(w, h, w, h);
  }
  bool Fixed() const { return FFixedW == w() && FFixedH == h(); }

 private:
  // No window has a size of -1, so Fixed() is false until Fix has been called.
  int FFixedW = -1, FFixedH = -1;
};

Fl_Widget* WidgetOf(const TControl& control) { return control.Native()->Widget; }

// FLTK places every widget in its window's coordinates.
void WindowOrigin(const TControl* parent, int& x, int& y) {
  x = y = 0;
  // Stops below the form, whose position is on the screen. For an edit at 10, 20 in a group box at
  // 8, 16 the origin is 8, 16, and the edit lands at 18, 36.
  for (const TControl* c = parent; c && c->Kind() != TControlKind::Form; c = c->Parent()) {
    x += c->Left();
    y += c->Top();
  }
}

void CloseCallback(Fl_Widget*, void* data) {
  // Escape closes FLTK windows; a form without a cancel button ignores it.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  static_cast<TForm*>(data)->Close();
}

void ClickCallback(Fl_Widget*, void* data) { static_cast<TButton*>(data)->Click(); }

}  // namespace

void Initialize() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw EToolkitError("cannot open a window: no display (set DISPLAY)");
  // Tried here first because FLTK would end the program if it could not open the display; this way
  // the caller gets an exception.
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    throw EToolkitError(std::string("cannot open a window: display \"") + name +
                        "\" cannot be reached");
  fl_open_display(display);
  // The first character of the name is the style: a space for plain, B for bold.
  Fl::set_font(kNormalFont, " DejaVu Sans Condensed");
  Fl::set_font(kBoldFont, "BDejaVu Sans Condensed");
  Fl::get_system_colors();
  Fl::visible_focus(1);
}

TNativeControl* Create(TControl& control) {
  // FLTK adds a new widget to the current group by itself; with none set, the widget joins only
  // the parent chosen below.
  Fl_Group::current(nullptr);
  Fl_Widget* widget = nullptr;
  switch (control.Kind()) {
    case TControlKind::Form: {
      auto* window = new TkWindow(control.Left(), control.Top(), 1, 1);
      // The constructor made the window the current group; end() undoes that. The group box below
      // needs the same.
      window->end();
      window->box(FL_FLAT_BOX);
      window->color(FL_BACKGROUND_COLOR);
      // The widget keeps a bare pointer to the control, which is valid because the control
      // destroys its widget in its own destructor.
      window->callback(CloseCallback, &control);
      window->resizable(nullptr);
      widget = window;
      break;
    }
    case TControlKind::Label:
      widget = new TkLabel(0, 0, 1, 1);
      break;
    case TControlKind::Edit: {
      auto* input = new Fl_Input(0, 0, 1, 1);
      input->textsize(kFontSize);
      input->textfont(kNormalFont);
      widget = input;
      break;
    }
    case TControlKind::Button:
      widget = new TkButton(0, 0, 1, 1);
      widget->callback(ClickCallback, &control);
      break;
    case TControlKind::GroupBox: {
      auto* group = new Fl_Group(0, 0, 1, 1);
      group->end();
      group->box(FL_ENGRAVED_FRAME);
      // With nothing resizable, a new size leaves the children's sizes alone, while a move still
      // shifts them along.
      group->resizable(nullptr);
      widget = group;
      break;
    }
  }
  Fl_Group::current(nullptr);
  widget->labelsize(kFontSize);
  widget->labelfont(FontFor(control.Bold()));
  auto* native = new TNativeControl{widget};
  if (control.Parent()) {
    // The cast holds only for a form or a group box, so other kinds cannot be parents.
    static_cast<Fl_Group*>(WidgetOf(*control.Parent()))->add(widget);
  }
  return native;
}

void Destroy(TNativeControl* native) {
  // An FLTK group deletes the children still in it, so the children's widgets must go first, as
  // TControl::DestroyNative arranges; otherwise they would be deleted twice.
  delete native->Widget;  // leaves its parent group
  delete native;
}

void UpdateOwner(TForm&) {}

void UpdateBounds(TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  if (control.Kind() == TControlKind::Form) {
    auto* window = static_cast<TkWindow*>(widget);
    window->resize(control.Left(), control.Top(), control.Width(), control.Height());
    // Stores the size that was asked for, with which Fixed() compares the window's actual size.
    window->Fix(control.Width(), control.Height());
    return;
  }
  int x, y;
  WindowOrigin(control.Parent(), x, y);
  widget->resize(x + control.Left(), y + control.Top(), control.Width(), control.Height());
  // The parent repaints the area the widget has left.
  if (widget->parent()) widget->parent()->redraw();
}

void UpdateCaption(TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  switch (control.Kind()) {
    case TControlKind::Label:
      static_cast<TkLabel*>(widget)->SetText(control.Caption());
      break;
    case TControlKind::Edit:
      static_cast<Fl_Input*>(widget)->value(control.Caption().c_str());
      break;
    default:
      // copy_label makes a copy of the text; label() would keep a pointer into the control's
      // string, which the next caption may invalidate.
      widget->copy_label(control.Caption().c_str());
      break;
  }
}

void UpdateEnabled(TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  if (control.Enabled())
    widget->activate();
  else
    widget->deactivate();
}

void UpdateFont(TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  widget->labelfont(FontFor(control.Bold()));
  // An edit draws its contents in the text font, not the label font, so both are set; Inspect
  // reads the text font for an edit.
  if (control.Kind() == TControlKind::Edit)
    static_cast<Fl_Input*>(widget)->textfont(FontFor(control.Bold()));
  widget->redraw();
}

void Focus(TControl& control) { WidgetOf(control)->take_focus(); }

void ShowForm(TForm& form) {
  auto* window = static_cast<Fl_Window*>(WidgetOf(form));
  window->show();
  // The window system shows windows asynchronously. Waiting here means the form is really on the
  // screen when Show goes on to set the focus.
  window->wait_for_expose();
  Fl::flush();
}

void HideForm(TForm& form) { WidgetOf(form)->hide(); }

void BeginModal(TForm& form) { static_cast<Fl_Window*>(WidgetOf(form))->set_modal(); }

// Nothing to undo here: ShowModal hides the form next, and hiding is what makes FLTK drop it as
// the modal window.
void EndModal(TForm&) {}

bool HandleMessage() {
  Fl::wait();
  // FLTK delivers no quit message, so under this back end the loops end through Close, Hide or
  // Terminate.
  return true;
}

void ProcessMessages() {
  Fl::check();
  Fl::flush();
}

namespace {

// "Description|*.a|Other|*.b" in FLTK's form "Description\t*.a\nOther\t*.b";
// a filter with no '|' is a lone pattern.
std::string ChooserFilter(const std::string& filter) {
  std::vector<std::string> parts(1);
  for (char c : filter) {
    if (c == '|')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  if (parts.size() == 1) return parts[0];
  std::string out;
  // Takes the parts in pairs and drops an odd one at the end: "A|*.a|" has three parts and gives
  // only "A\t*.a".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (!out.empty()) out += '\n';
    out += parts[i] + '\t' + parts[i + 1];
  }
  return out;
}

}  // namespace

std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& dialog) {
  Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(dialog.Title().c_str());
  std::string filter = ChooserFilter(dialog.Filter());
  if (!filter.empty()) chooser.filter(filter.c_str());
  if (!dialog.FileName().empty()) chooser.preset_file(dialog.FileName().c_str());
  // The chooser returns 0 for a chosen file, 1 for a cancel and -1 for an error.
  switch (chooser.show()) {
    case 0:
      return std::string(chooser.filename());
    case 1:
      return std::nullopt;
    default:
      throw EToolkitError(std::string("The file dialog failed: ") + chooser.errmsg());
  }
}

namespace {

// A modal box with the text above a row of buttons; the index of the button
// pressed, -1 when the box was closed.
int RunMessageBox(const std::string& text, const std::string& caption,
                  const std::vector<const char*>& buttons) {
  constexpr int kMargin = 16, kButtonW = 75, kButtonH = 25, kGap = 8;
  Fl_Group::current(nullptr);
  // Made at a token size because the text must be measured in the label's font first. The pointer
  // owns the label until the window takes it over.
  auto label = std::make_unique<TkLabel>(kMargin, kMargin, 1, 1);
  label->SetText(text);
  int textW, textH;
  label->Measure(textW, textH);
  label->size(textW, textH);
  const int n = static_cast<int>(buttons.size());
  // Two buttons take 2 * 75 + 8 = 158 pixels, so the box is at least 190 wide, and the buttons
  // then start at 16 and 99.
  const int rowW = n * kButtonW + (n - 1) * kGap;
  const int w = std::max(textW + 2 * kMargin, rowW + 2 * kMargin);
  const int h = kMargin + textH + kMargin + kButtonH + 12;

  Fl_Window* active = Fl::first_window();
  int x = (Fl::w() - w) / 2, y = (Fl::h() - h) / 2;
  // Centred over the application's first window if it is shown, otherwise on the screen; the
  // position is never negative.
  if (active && active->shown()) {
    x = active->x() + (active->w() - w) / 2;
    y = active->y() + (active->h() - h) / 2;
  }
  TkWindow window(std::max(0, x), std::max(0, y), w, h);
  window.end();
  window.Fix(w, h);
  window.copy_label(caption.c_str());
  window.color(FL_BACKGROUND_COLOR);
  window.add(label.release());
  int pressed = -1;
  // Sized in full now because the callbacks keep the addresses of its elements, which growth would
  // move.
  std::vector<std::pair<int*, int>> answers(buttons.size());
  TkButton* first = nullptr;
  for (int i = 0; i < n; ++i) {
    auto* button =
        new TkButton((w - rowW) / 2 + i * (kButtonW + kGap), h - kButtonH - 12, kButtonW, kButtonH);
    button->label(buttons[static_cast<size_t>(i)]);
    answers[static_cast<size_t>(i)] = {&pressed, i};
    button->callback(
        [](Fl_Widget* b, void* data) {
          auto* answer = static_cast<std::pair<int*, int>*>(data);
          *answer->first = answer->second;
          // Hiding the window is what ends the waiting loop below.
          b->window()->hide();
        },
        &answers[static_cast<size_t>(i)]);
    window.add(button);
    if (first == nullptr) first = button;
  }
  // Closing the box leaves pressed at -1, which AskMessageBox treats as No.
  window.callback([](Fl_Widget* self, void*) { self->hide(); });
  Fl_Group::current(nullptr);
  window.set_modal();
  window.show();
  if (first != nullptr) first->take_focus();
  while (window.shown()) Fl::wait();
  return pressed;
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& caption, bool /*error*/) {
  RunMessageBox(text, caption, {"OK"});
}

bool AskMessageBox(const std::string& text, const std::string& caption) {
  return RunMessageBox(text, caption, {"&Yes", "&No"}) == 0;
}

test::TControlState Inspect(const TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  test::TControlState state;
  // The kind is found from the widget, not from the control, so a test sees what was really
  // created. Windows must be tested first and returned early, since they are groups too.
  if (auto* window = dynamic_cast<TkWindow*>(widget)) {
    state.Kind = TControlKind::Form;
    state.Left = window->x();
    state.Top = window->y();
    state.Width = window->w();
    state.Height = window->h();
    state.Text = window->label() ? window->label() : "";
    // FLTK does not deactivate the other windows during a modal display, so a form blocked by
    // another modal window has to be worked out here.
    state.Enabled = window->active() && (!Fl::modal() || Fl::modal() == window);
    state.Visible = window->shown() && window->visible();
    state.FixedFrame = window->Fixed() && window->border();
    return state;
  }
  if (auto* label = dynamic_cast<TkLabel*>(widget)) {
    state.Kind = TControlKind::Label;
    state.Text = label->Text();
  } else if (auto* input = dynamic_cast<Fl_Input*>(widget)) {
    state.Kind = TControlKind::Edit;
    state.Text = input->value();
  } else if (dynamic_cast<Fl_Button*>(widget)) {
    state.Kind = TControlKind::Button;
  } else {
    state.Kind = TControlKind::GroupBox;
  }
  if (state.Kind == TControlKind::Button || state.Kind == TControlKind::GroupBox)
    state.Text = widget->label() ? widget->label() : "";
  int x, y;
  WindowOrigin(control.Parent(), x, y);
  // Reverses the conversion in UpdateBounds, giving the position relative to the parent again.
  state.Left = widget->x() - x;
  state.Top = widget->y() - y;
  state.Width = widget->w();
  state.Height = widget->h();
  // This is the widget's own flag: a button in a disabled group box still reads as enabled,
  // whereas Visible below takes the parents into account.
  state.Enabled = widget->active();
  Fl_Font font = widget->labelfont();
  if (auto* input = dynamic_cast<Fl_Input*>(widget)) font = input->textfont();
  state.Bold = font == kBoldFont;
  state.Focused = Fl::focus() == widget;
  state.Visible = widget->visible_r();
  return state;
}

void Click(TButton& button) { WidgetOf(button)->do_callback(); }

void PressKey(TForm& form, char key, bool alt) {
  char text[2] = {key, '\0'};
  // FLTK names Enter and Escape by key codes of its own; a letter is its own code.
  Fl::e_keysym = key == '\r' ? FL_Enter : key == '\x1b' ? FL_Escape : key;
  Fl::e_state = alt ? FL_ALT : 0;
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::handle(FL_KEYBOARD, static_cast<Fl_Window*>(WidgetOf(form)));
  static char none[1] = "";
  // The event text pointed into a local array, so it is set to a static one before this function
  // returns.
  Fl::e_state = 0;
  Fl::e_text = none;
  Fl::e_length = 0;
}

void CloseFromTitleBar(TForm& form) { WidgetOf(form)->do_callback(); }

const char* Name() { return "fltk"; }

test::TImage Capture(TForm& form) {
  auto* window = static_cast<Fl_Window*>(WidgetOf(form));
  test::TImage image;
  // A hidden form gives an image of size 0 by 0, which WritePng refuses.
  if (!window->shown()) return image;
  // The pixels are read back from the window, so pending changes must be painted first, and
  // make_current selects the window to read.
  window->redraw();
  Fl::flush();
  window->make_current();
  std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, window->w(), window->h()));
  if (!pixels) return image;
  image.Width = window->w();
  image.Height = window->h();
  image.Rgb.assign(pixels.get(),
                   pixels.get() + static_cast<size_t>(image.Width) * image.Height * 3);
  return image;
}

// FLTK draws the design's pixels as they are.
int DesignToPixels(int design) { return design; }

uint32_t ButtonFaceColour() {
  uchar r, g, b;
  Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace backend
}  // namespace tk
