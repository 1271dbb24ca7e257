// The FLTK back end: forms are Fl_Windows, controls FLTK widgets placed in
// window coordinates, text in an 11-pixel sans-serif face.
#include "toolkit/Backend.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tk {

// Turns the toolkit's controls into FLTK widgets on X11. Initialize must run first, since it sets
// the dpi and fonts that the widgets are made with; Create then makes a control's widget, and the
// Update functions copy the control's properties to it. Controls hold sizes in design pixels and
// widgets in screen pixels, with ToPixels and ToDesign between them. User actions come back
// through callbacks that carry the control as their data. The last functions serve the tests: they
// read widgets back, send events or run callbacks as the desktop would, and copy a window's
// pixels.
struct TNativeControl {
  Fl_Widget* Widget;
};

namespace backend {
namespace {

constexpr int kFontSize = 11;

// The layout is designed at 96 dpi and drawn at the desktop's Xft.dpi, as
// the Win32 back end draws it at the system's.
int gDpi = 96;
// Rounds halves away from zero: at 144 dpi 75 becomes 112.5 and so 113, and ToDesign gives 75
// again. Below 96 dpi the way back can be off by one: at 48 dpi 75 becomes 38 and then 76.
int ToPixels(int design) { return static_cast<int>(std::lround(design * gDpi / 96.0)); }
int ToDesign(int pixels) { return static_cast<int>(std::lround(pixels * 96.0 / gDpi)); }
int FontSize() { return ToPixels(kFontSize); }
// A condensed sans-serif face: its widths come close to those of the design
// font, so texts fit the designed sizes. Fontconfig stands in another sans
// face where it is missing.
constexpr Fl_Font kNormalFont = FL_FREE_FONT;
constexpr Fl_Font kBoldFont = FL_FREE_FONT + 1;

Fl_Font FontFor(bool bold) { return bold ? kBoldFont : kNormalFont; }

std::vector<std::string> SplitLines(const std::string& text) {
  // Starting with one line keeps lines.back() valid and gives an empty text one empty line.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Of a CR LF pair only the LF ends the line, so the pair does not leave an extra empty line.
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
    labelsize(FontSize());
    labelfont(kNormalFont);
    clear_visible_focus();
  }
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text) {
    FText = text;
    // The label has no box to paint over its old text, so the parent is redrawn.
    if (parent()) parent()->redraw();
  }
  // Width and height of the text in the font it is drawn in.
  void Measure(int& w, int& h) const { MeasureAt(DrawnSize(), w, h); }
  // Wider than the label, or more lines than it holds at the character
  // height (the face's line height adds a little leading below).
  bool Clipped() const {
    int tw, th;
    // Measure comes first because it also sets the font in which Lines measures a wrapped text.
    Measure(tw, th);
    return tw > w() || static_cast<int>(Lines().size()) * DrawnSize() > h();
  }

  // Lines wider than the wrap width, when there is one, are broken for
  // drawing (after a path delimiter or a space where there is one).
  void SetWrapWidth(int width) { FWrapWidth = width; }

 protected:
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (std::string line : SplitLines(FText)) {
      // A single character is not cut, and each cut takes at least one, so the loop ends even if
      // the wrap width is narrower than a character.
      while (FWrapWidth > 0 && line.size() > 1 && fl_width(line.c_str()) > FWrapWidth) {
        size_t fits = 1;
        while (fits < line.size() &&
               fl_width(line.data(), static_cast<int>(fits + 1)) <= FWrapWidth)
          ++fits;
        // Looks only at the characters that fit. With room for 8 of /home/user/file the last
        // delimiter is at 5, so /home/ is cut off. A delimiter at 0 is passed over, as it would
        // leave a line with nothing else on it.
        const size_t delimiter = line.find_last_of("/\\ ", fits - 1);
        const size_t cut = delimiter != std::string::npos && delimiter > 0 ? delimiter + 1 : fits;
        lines.push_back(line.substr(0, cut));
        line.erase(0, cut);
      }
      lines.push_back(line);
    }
    return lines;
  }
  void MeasureAt(Fl_Fontsize size, int& w, int& h) const {
    // fl_width and fl_height answer for the current font, so it must be set before Lines runs.
    fl_font(labelfont(), size);
    w = 0;
    std::vector<std::string> lines = Lines();
    for (const auto& line : lines)
      w = std::max(w, static_cast<int>(fl_width(line.data(), static_cast<int>(line.size())) + 0.5));
    h = static_cast<int>(lines.size()) * fl_height();
  }
  // A text wider than the label, as a face that runs wider than the design's
  // may make it, is drawn a little smaller rather than cut off; the other
  // labels of the window then take the same size.
  Fl_Fontsize FittingSize() const {
    // At 96 dpi the size is 11 and the smallest 11 * 4 / 5 = 8. Sizes 11, 10 and 9 are measured; 8
    // is returned without measuring, and Clipped tells whether the text is still too wide.
    const Fl_Fontsize smallest = labelsize() * 4 / 5;
    for (Fl_Fontsize size = labelsize(); size > smallest; --size) {
      int tw, th;
      MeasureAt(size, tw, th);
      if (tw <= w()) return size;
    }
    return smallest;
  }
  // Goes down into nested groups, so that labels inside group boxes count too, and carries the
  // minimum along.
  static Fl_Fontsize SmallestFitting(const Fl_Group& group, Fl_Fontsize size) {
    for (int i = 0; i < group.children(); ++i) {
      Fl_Widget* child = group.child(i);
      if (const auto* label = dynamic_cast<const TkLabel*>(child))
        size = std::min(size, label->FittingSize());
      else if (const Fl_Group* inner = child->as_group())
        size = SmallestFitting(*inner, size);
    }
    return size;
  }
  Fl_Fontsize DrawnSize() const {
    // A wrapped text is broken to fit rather than shrunk, and a label outside a window has no
    // others to match.
    if (FWrapWidth > 0 || !window()) return labelsize();
    return SmallestFitting(*window(), labelsize());
  }

  void draw() override {
    // DrawnSize changes the current font while it measures. As an argument it is finished before
    // fl_font sets the final font, on which the heights and Lines below depend.
    fl_font(labelfont(), DrawnSize());
    // active_r is false also when a parent is disabled, so labels in a disabled group box are
    // greyed.
    fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
    int baseline = y() + fl_height() - fl_descent();
    for (const auto& line : Lines()) {
      fl_draw(line.data(), static_cast<int>(line.size()), x(), baseline);
      baseline += fl_height();
    }
  }

 private:
  std::string FText;
  int FWrapWidth = 0;
};

// Windows buttons also take Enter when they have the focus.
class TkButton : public Fl_Button {
 public:
  TkButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {
    labelsize(FontSize());
    labelfont(kNormalFont);
    box(FL_UP_BOX);
    down_box(FL_DOWN_BOX);
  }
  int handle(int event) override {
    if (event == FL_KEYBOARD && Fl::focus() == this &&
        (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
      // Returning 1 marks the key as used, so Enter on a focused button does not go on to act as a
      // shortcut elsewhere in the window.
      do_callback();
      return 1;
    }
    return Fl_Button::handle(event);
  }
};

// Create stores the form as the window's user data; a message box's window stores none and gives
// null.
TForm* FormOf(Fl_Widget* window) { return static_cast<TForm*>(window->user_data()); }

std::vector<std::string> DroppedPaths(const char* uriList, int length);

class TkWindow : public Fl_Window {
 public:
  TkWindow(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {}
  // A form that takes files takes the desktop's drags; the drop comes as a
  // paste of the dragged files' URIs.
  int handle(int event) override {
    TForm* form = FormOf(this);
    if (!form || !form->AcceptsFiles()) return Fl_Window::handle(event);
    switch (event) {
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_LEAVE:
      case FL_DND_RELEASE:
        // Answering 1 tells FLTK that the window takes the drop; the paste follows only after an
        // accepted release.
        return 1;
      case FL_PASTE:
        form->DropFiles(DroppedPaths(Fl::event_text(), Fl::event_length()));
        return 1;
      default:
        return Fl_Window::handle(event);
    }
  }
  // Equal minimum and maximum keep the user from resizing the window. The size is also remembered
  // for Fixed, which turns false if the window ends up with another one.
  void Fix(int w, int h) {
    FFixedW = w;
    FFixedH = h;
    size_range(w, h, w, h);
  }
  bool Fixed() const { return FFixedW == w() && FFixedH == h(); }

 private:
  int FFixedW = -1, FFixedH = -1;
};

Fl_Widget* WidgetOf(const TControl& control) { return control.Native()->Widget; }

// FLTK places every widget in its window's coordinates, in pixels.
void WindowOrigin(const TControl* parent, int& x, int& y) {
  x = y = 0;
  // The form is left out, as its widget is the window from whose corner children are placed. Each
  // level is rounded on its own; UpdateBounds adds this sum and Inspect subtracts it, so both must
  // go on using the same one.
  for (const TControl* c = parent; c && c->Kind() != TControlKind::Form; c = c->Parent()) {
    x += ToPixels(c->Left());
    y += ToPixels(c->Top());
  }
}

// The desktop's Xft.dpi, where it sets one.
int DesktopDpi(Display* display) {
  const char* value = XGetDefault(display, "Xft", "dpi");
  // Text that is no number gives 0 from atof, fails the range check and ends as 96; a value of 120
  // is taken as it is.
  const long dpi = value ? std::lround(std::atof(value)) : 96;
  return dpi >= 48 && dpi <= 480 ? static_cast<int>(dpi) : 96;
}

void CloseCallback(Fl_Widget*, void* data) {
  // Escape closes FLTK windows; here it clicks the form's cancel button, if any.
  auto* form = static_cast<TForm*>(data);
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
    form->PressCancel();
    return;
  }
  form->Close();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hexadecimal, or the percent sign stays as text. In /a%20b the
    // digits give 2 * 16 + 0 = 32, a space.
    const int high = i + 2 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
    if (text[i] == '%' && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "file://host/path" (host usually empty) to the path; a line that is no
// URI is taken as a path, as some desktops send one.
std::string PathOfUri(const std::string& line) {
  const std::string scheme = "file://";
  if (line.compare(0, scheme.size(), scheme) != 0) return line;
  const size_t slash = line.find('/', scheme.size());
  return slash == std::string::npos ? std::string() : PercentDecoded(line.substr(slash));
}

// A text/uri-list: one URI a line, '#' lines comments.
std::vector<std::string> DroppedPaths(const char* uriList, int length) {
  std::vector<std::string> paths;
  for (const std::string& line : SplitLines(std::string(uriList ? uriList : "", length))) {
    if (line.empty() || line[0] == '#') continue;
    std::string path = PathOfUri(line);
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void ClickCallback(Fl_Widget*, void* data) { static_cast<TButton*>(data)->Click(); }

}  // namespace

void Initialize() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) throw EToolkitError("cannot open a window: no display (set DISPLAY)");
  // The display is opened here and handed over, because FLTK ends the program when its own attempt
  // fails; this way the caller gets an exception.
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    throw EToolkitError(std::string("cannot open a window: display \"") + name +
                        "\" cannot be reached");
  fl_open_display(display);
  // Must be set before any widget is made, as the constructors take their text size from it.
  gDpi = DesktopDpi(display);
  // WM_CLASS "tessaly", "Tessaly": the desktop entry's StartupWMClass.
  std::string instance = Application.Title();
  for (char& c : instance) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Fl_Window::default_xclass(instance.c_str());
  // The first character of an FLTK font name here gives the style: a space for plain, B for bold.
  Fl::set_font(kNormalFont, " DejaVu Sans Condensed");
  Fl::set_font(kBoldFont, "BDejaVu Sans Condensed");
  Fl::get_system_colors();
  Fl::visible_focus(1);
}

TNativeControl* Create(TControl& control) {
  // FLTK adds a new widget to the current group by itself. With none current, only the add below
  // decides the parent.
  Fl_Group::current(nullptr);
  Fl_Widget* widget = nullptr;
  switch (control.Kind()) {
    case TControlKind::Form: {
      auto* window = new TkWindow(control.Left(), control.Top(), 1, 1);
      // A new window or group makes itself the current group; end() undoes that.
      window->end();
      window->box(FL_FLAT_BOX);
      window->color(FL_BACKGROUND_COLOR);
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
      input->textsize(FontSize());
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
      // Without a resizable child, FLTK does not scale the children along with the group; their
      // sizes come from UpdateBounds alone.
      group->resizable(nullptr);
      widget = group;
      break;
    }
  }
  Fl_Group::current(nullptr);
  widget->labelsize(FontSize());
  widget->labelfont(FontFor(control.Bold()));
  auto* native = new TNativeControl{widget};
  // The parent must have its widget already and be a form or a group box, since only those widgets
  // are groups.
  if (control.Parent()) {
    static_cast<Fl_Group*>(WidgetOf(*control.Parent()))->add(widget);
  }
  return native;
}

// FLTK deletes a group's children with the group, so child controls must be destroyed before their
// parent, or their widgets would be deleted twice.
void Destroy(TNativeControl* native) {
  delete native->Widget;  // leaves its parent group
  delete native;
}

void UpdateOwner(TForm&) {}

void UpdateBounds(TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  if (control.Kind() == TControlKind::Form) {
    auto* window = static_cast<TkWindow*>(widget);
    const int w = ToPixels(control.Width()), h = ToPixels(control.Height());
    window->resize(ToPixels(control.Left()), ToPixels(control.Top()), w, h);
    window->Fix(w, h);
    return;
  }
  int x, y;
  WindowOrigin(control.Parent(), x, y);
  // At 144 dpi a label at 10 in a group box at 20 goes to 30 + 15 = 45 in the window.
  widget->resize(x + ToPixels(control.Left()), y + ToPixels(control.Top()),
                 ToPixels(control.Width()), ToPixels(control.Height()));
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
      // copy_label makes FLTK keep its own copy; label() would keep only a pointer into the
      // caption.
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
  // An input draws its text in textfont, so labelfont alone would not change what an edit shows.
  if (control.Kind() == TControlKind::Edit)
    static_cast<Fl_Input*>(widget)->textfont(FontFor(control.Bold()));
  widget->redraw();
}

void Focus(TControl& control) { WidgetOf(control)->take_focus(); }

// TkWindow asks its form at each drag.
void UpdateDropTarget(TForm&) {}

namespace {

uint32_t BigEndian32(const std::string& s, size_t at) {
  // The casts keep bytes above 127 from being sign-extended. The bytes 0, 0, 1, 0 give 256; the
  // caller makes sure that four bytes are there.
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}

// Picks the neighbour nearest to a + b - c; ties go to a, then b, and PNG requires that order. For
// 10, 20 and 15 the estimate is 15, so c is returned.
int Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of an 8-bit RGBA, non-interlaced PNG, rows top down; empty for
// any other file.
std::vector<uint8_t> DecodeRgbaPng(const std::string& png, int& w, int& h) {
  std::string packed;
  w = h = 0;
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
  // A chunk has 12 bytes besides its data: length, type and, after the data, a checksum, 4 bytes
  // each. The data starts at at + 8.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = BigEndian32(png, at);
    if (at + 12 + length > png.size()) return {};
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR" && length >= 13) {
      w = static_cast<int>(BigEndian32(png, at + 8));
      h = static_cast<int>(BigEndian32(png, at + 12));
      // Bit depth 8, colour type 6 (RGBA) and interlace method 0: the row loop below can read
      // nothing else.
      if (png[at + 16] != 8 || png[at + 17] != 6 || png[at + 20] != 0) return {};
    } else if (type == "IDAT") {
      // One compressed stream may be spread over several IDAT chunks, so they are joined before
      // unpacking.
      packed += png.substr(at + 8, length);
    }
    at += 12 + length;
  }
  // The limit keeps each buffer below to about 4 MB. A size too large for int turns negative and
  // is refused too.
  if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return {};
  const size_t stride = static_cast<size_t>(w) * 4;
  // Each row has a filter byte in front: 32 by 32 pixels take (128 + 1) * 32 = 4128 bytes. Data
  // that unpacks to another length is refused.
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(h));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(packed.data()), packed.size()) !=
          Z_OK ||
      size != raw.size())
    return {};
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(h));
  for (size_t y = 0; y < static_cast<size_t>(h); ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    uint8_t* out = &pixels[y * stride];
    const uint8_t* up = y > 0 ? out - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      // The same colour channel to the left, above and above left, taken from rows and pixels
      // already decoded; beyond the edge they count as 0.
      const int a = x >= 4 ? out[x - 4] : 0, b = up ? up[x] : 0, c = up && x >= 4 ? up[x - 4] : 0;
      const int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? Paeth(a, b, c)
                                          : 0;
      // The sum wraps at 256, as the format requires: 200 + 100 gives 44.
      out[x] = static_cast<uint8_t>(in[x] + predicted);
    }
  }
  return pixels;
}

}  // namespace

void SetIcon(const std::string& png) {
  int w, h;
  std::vector<uint8_t> pixels = DecodeRgbaPng(png, w, h);
  if (pixels.empty()) return;
  // Every window made after this takes a copy of the image.
  Fl_RGB_Image image(pixels.data(), w, h, 4);
  // The image only refers to the pixels, so the vector must still exist here.
  Fl_Window::default_icon(&image);
}

void ShowForm(TForm& form) {
  auto* window = static_cast<Fl_Window*>(WidgetOf(form));
  window->show();
  // show() alone does not wait for the window to appear. After this and the flush the form is
  // drawn, so a picture can be taken at once.
  window->wait_for_expose();
  Fl::flush();
}

void HideForm(TForm& form) { WidgetOf(form)->hide(); }

// Must come before ShowForm, as FLTK looks at the modal flag when it shows the window.
void BeginModal(TForm& form) { static_cast<Fl_Window*>(WidgetOf(form))->set_modal(); }

// FLTK ends a window's modal state when the window is hidden, so nothing is left to do.
void EndModal(TForm&) {}

// Blocks until there is something to handle. The result is always true, so it never tells a
// caller's loop to stop.
bool HandleMessage() {
  Fl::wait();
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
  // Takes the parts in pairs and drops a last description that has no pattern: Text|*.txt|All|*
  // gives two entries, Text|*.txt|All only one.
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
  // show() returns 0 for a choice, 1 for a cancel and -1 for an error.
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
  const int kMargin = ToPixels(16), kButtonW = ToPixels(75), kButtonH = ToPixels(25),
            kGap = ToPixels(8), kBottom = ToPixels(12);
  Fl_Group::current(nullptr);
  // Within the screen's work area: a long path wraps rather than runs off it.
  int areaX, areaY, areaW, areaH;
  Fl::screen_work_area(areaX, areaY, areaW, areaH);
  auto label = std::make_unique<TkLabel>(kMargin, kMargin, 1, 1);
  label->SetText(text);
  // Set before Measure, so that the box is sized for the broken lines. With a work area 1920 wide
  // at 96 dpi a line may take 1920 - 32 - 16 = 1872.
  label->SetWrapWidth(std::max(100, areaW - 2 * kMargin - 16));
  int textW, textH;
  label->Measure(textW, textH);
  label->size(textW, textH);
  const int n = static_cast<int>(buttons.size());
  // At 96 dpi two buttons take 2 * 75 + 8 = 158, so their box is at least 190 wide; its height is
  // the text's plus 69.
  const int rowW = n * kButtonW + (n - 1) * kGap;
  const int w = std::max(textW + 2 * kMargin, rowW + 2 * kMargin);
  const int h = kMargin + textH + kMargin + kButtonH + kBottom;

  Fl_Window* active = Fl::first_window();
  int x = areaX + (areaW - w) / 2, y = areaY + (areaH - h) / 2;
  if (active && active->shown()) {
    x = active->x() + (active->w() - w) / 2;
    y = active->y() + (active->h() - h) / 2;
  }
  // The inner max keeps the upper limit from falling below the lower one, which clamp does not
  // allow, when the box is larger than the area. The box then starts at the area's edge.
  x = std::clamp(x, areaX, std::max(areaX, areaX + areaW - w));
  y = std::clamp(y, areaY, std::max(areaY, areaY + areaH - h));
  TkWindow window(x, y, w, h);
  window.end();
  window.Fix(w, h);
  window.copy_label(caption.c_str());
  window.color(FL_BACKGROUND_COLOR);
  // From here the window owns the label and deletes it with its other children.
  window.add(label.release());
  int pressed = -1;
  // Sized in advance, because the callbacks keep pointers to the elements, and growing the vector
  // could move them.
  std::vector<std::pair<int*, int>> answers(buttons.size());
  TkButton* first = nullptr;
  for (int i = 0; i < n; ++i) {
    auto* button = new TkButton((w - rowW) / 2 + i * (kButtonW + kGap), h - kButtonH - kBottom,
                                kButtonW, kButtonH);
    // FLTK keeps only the pointer, so the texts must outlive the box; the callers pass literals.
    button->label(buttons[static_cast<size_t>(i)]);
    answers[static_cast<size_t>(i)] = {&pressed, i};
    button->callback(
        [](Fl_Widget* b, void* data) {
          auto* answer = static_cast<std::pair<int*, int>*>(data);
          *answer->first = answer->second;
          b->window()->hide();
        },
        &answers[static_cast<size_t>(i)]);
    window.add(button);
    if (first == nullptr) first = button;
  }
  // Closing the box only hides it, which ends the loop below with pressed still at -1.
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
  // Yes is button 0. No gives 1 and a closed box -1, so both count as false.
  return RunMessageBox(text, caption, {"&Yes", "&No"}) == 0;
}

test::TControlState Inspect(const TControl& control) {
  Fl_Widget* widget = WidgetOf(control);
  test::TControlState state;
  if (auto* window = dynamic_cast<TkWindow*>(widget)) {
    state.Kind = TControlKind::Form;
    state.Left = ToDesign(window->x());
    state.Top = ToDesign(window->y());
    state.Width = ToDesign(window->w());
    state.Height = ToDesign(window->h());
    state.Text = window->label() ? window->label() : "";
    // While another window is modal, FLTK keeps the user's input from this one, so it counts as
    // disabled even though its own flag is set.
    state.Enabled = window->active() && (!Fl::modal() || Fl::modal() == window);
    state.Visible = window->shown() && window->visible();
    state.FixedFrame = window->Fixed() && window->border();
    return state;
  }
  if (auto* label = dynamic_cast<TkLabel*>(widget)) {
    state.Kind = TControlKind::Label;
    state.Text = label->Text();
    state.TextClipped = label->Clipped();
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
  state.Left = ToDesign(widget->x() - x);
  state.Top = ToDesign(widget->y() - y);
  state.Width = ToDesign(widget->w());
  state.Height = ToDesign(widget->h());
  state.Enabled = widget->active();
  Fl_Font font = widget->labelfont();
  if (auto* input = dynamic_cast<Fl_Input*>(widget)) font = input->textfont();
  state.Bold = font == kBoldFont;
  state.Focused = Fl::focus() == widget;
  // visible_r also looks at the parents, so a control on a hidden form does not count as visible.
  state.Visible = widget->visible_r();
  return state;
}

void Click(TButton& button) { WidgetOf(button)->do_callback(); }

void PressKey(TForm& form, char key, bool alt) {
  char text[2] = {key, '\0'};
  // Fills in the state that FLTK would take from the X event. FLTK offers a key that no widget
  // uses again as FL_SHORTCUT, and that is how access keys reach buttons and Escape reaches
  // CloseCallback.
  Fl::e_keysym = key == '\r' ? FL_Enter : key == '\x1b' ? FL_Escape : key;
  Fl::e_state = alt ? FL_ALT : 0;
  Fl::e_text = text;
  Fl::e_length = 1;
  Fl::handle(FL_KEYBOARD, static_cast<Fl_Window*>(WidgetOf(form)));
  // text is local, so FLTK must not go on pointing at it after the return; a static empty string
  // takes its place.
  static char none[1] = "";
  Fl::e_state = 0;
  Fl::e_text = none;
  Fl::e_length = 0;
}

void CloseFromTitleBar(TForm& form) { WidgetOf(form)->do_callback(); }

namespace {

std::string FileUri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Unsigned, so that bytes above 127 are valid for isalnum and as table indexes. A space, 0x20,
  // becomes %20, which PercentDecoded turns back.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~", c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

// As the X11 drag and drop ends: the drag's events, then the paste of the
// URI list.
void DropFiles(TForm& form, const std::vector<std::string>& paths) {
  Fl_Widget* window = WidgetOf(form);
  std::string list;
  for (const std::string& path : paths) list += FileUri(path) + "\r\n";
  for (int event : {FL_DND_ENTER, FL_DND_DRAG, FL_DND_RELEASE}) window->handle(event);
  Fl::e_text = list.data();
  Fl::e_length = static_cast<int>(list.size());
  window->handle(FL_PASTE);
  // As in PressKey, the event text must not outlive the local list.
  static char none[1] = "";
  Fl::e_text = none;
  Fl::e_length = 0;
}

const char* Name() { return "fltk"; }

void ScreenSize(int& width, int& height) {
  width = Fl::w();
  height = Fl::h();
}

test::TImage Capture(TForm& form) {
  auto* window = static_cast<Fl_Window*>(WidgetOf(form));
  test::TImage image;
  // A window that is not shown gives an image of 0 by 0, which WritePng refuses.
  if (!window->shown()) return image;
  window->redraw();
  Fl::flush();
  // fl_read_image reads from the current window, so this one is repainted and made current first.
  window->make_current();
  std::unique_ptr<uchar[]> pixels(fl_read_image(nullptr, 0, 0, window->w(), window->h()));
  if (!pixels) return image;
  image.Width = window->w();
  image.Height = window->h();
  image.Rgb.assign(pixels.get(),
                   pixels.get() + static_cast<size_t>(image.Width) * image.Height * 3);
  return image;
}

int DesignToPixels(int design) { return ToPixels(design); }

// Has the same byte order as TImage::Pixel, so the two can be compared directly.
uint32_t ButtonFaceColour() {
  uchar r, g, b;
  Fl::get_color(FL_BACKGROUND_COLOR, r, g, b);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

}  // namespace backend
}  // namespace tk
