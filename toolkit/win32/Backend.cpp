// The Win32 back end: forms are windows of our own class, controls the
// system's STATIC, EDIT and BUTTON windows, in the 8-point "MS Sans Serif".
// Texts are UTF-8 here and wide in every call, so any path shows and comes
// back whole.
#include "toolkit/Backend.h"

#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>  // DROPFILES

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <utility>
#include <vector>

#include "rtl/win32/Wide.h"

namespace tk {

// Ties toolkit controls to real windows. Create makes a window, stores the control's address in
// its GWLP_USERDATA and returns the HWND in a TNativeControl; the Update functions then push
// control state out through that handle. Input travels the other way: HandleMessage and
// ProcessMessages feed Dispatch, and the window procedures look up the control and call its
// methods. The DPI and the fonts are shared state, so Initialize has to run before the first
// Create. Inspect, Capture and the functions near them read the windows back or drive them with
// messages.
struct TNativeControl {
  HWND Hwnd;
};

namespace backend {
namespace {

using rtl::os::win32::Narrow;
using rtl::os::win32::Widen;

const wchar_t kFormClass[] = L"TkForm";
// OuterRect computes the frame from these same two style values that Create passes on. If they
// differed, the client area would no longer have the designed size.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

HFONT gFont = nullptr;
HFONT gBoldFont = nullptr;
const wchar_t* gFace = L"MS Sans Serif";
// Smaller sizes of the face for labels whose text would not fit, by height and weight.
std::map<std::pair<int, bool>, HFONT> gFittedFonts;
// The system's own BUTTON procedure, saved when Create subclasses a group box. GroupBoxProc hands
// it everything but WM_COMMAND.
WNDPROC gGroupBoxProc = nullptr;
// Child window ids count up from 100, which keeps them clear of IDOK (1) and IDCANCEL (2), the ids
// the dialog manager sends for Enter and Escape.
int gNextId = 100;
// Windows disabled by each modal form now shown, innermost last.
std::vector<std::vector<HWND>> gDisabledByModal;

// The layout is designed at 96 dpi and drawn at the system's: the program
// declares itself aware of the system DPI, so Windows does not stretch it.
int gDpi = 96;
// MulDiv rounds to the nearest whole number: at 144 dpi a design size of 11 is 16.5 and becomes 17
// pixels. ToDesign turns those 17 back into 11.
int ToPixels(int design) { return MulDiv(design, gDpi, 96); }
int ToDesign(int pixels) { return MulDiv(pixels, 96, gDpi); }

HWND HwndOf(const TControl& control) { return control.Native()->Hwnd; }

// Null for a window that carries no control: one of another program part, one still inside
// CreateWindowExW, or one that Destroy has already cut loose. Callers check for it.
TControl* ControlOf(HWND hwnd) {
  return reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

bool IsForm(HWND hwnd) {
  wchar_t name[32];
  return GetClassNameW(hwnd, name, 32) && std::wcscmp(name, kFormClass) == 0;
}

// Takes over the drop handle: DragFinish frees it at the end, so the caller must not use it again.
std::vector<std::string> DroppedPaths(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // Called without a buffer, DragQueryFileW gives the length without the closing NUL, hence the
    // extra element.
    std::vector<wchar_t> path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    const UINT length = DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size()));
    paths.push_back(Narrow(path.data(), length));
  }
  DragFinish(drop);
  return paths;
}

LRESULT OnCommand(WPARAM wParam, LPARAM lParam) {
  HWND from = reinterpret_cast<HWND>(lParam);
  // A null lParam means a menu, an accelerator or the dialog manager rather than a control's
  // notification.
  if (!from || HIWORD(wParam) != BN_CLICKED) return 0;
  // The Kind check is what makes the downcast to TButton valid; notifications from edits and
  // labels end here without effect.
  TControl* control = ControlOf(from);
  if (control && control->Kind() == TControlKind::Button) static_cast<TButton*>(control)->Click();
  return 0;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null while the window is being created or destroyed, so each case tests it before use.
  auto* form = static_cast<TForm*>(ControlOf(hwnd));
  switch (message) {
    case WM_COMMAND:
      // Escape, as the dialog manager passes it on: no control has IDCANCEL.
      if (form && LOWORD(wParam) == IDCANCEL && lParam == 0) {
        form->PressCancel();
        return 0;
      }
      return OnCommand(wParam, lParam);
    case WM_DROPFILES: {
      std::vector<std::string> paths = DroppedPaths(reinterpret_cast<HDROP>(wParam));
      // The paths are collected even without a form, because DroppedPaths also releases the
      // handle.
      if (form) form->DropFiles(paths);
      return 0;
    }
    // Handled here in full: DefWindowProcW would destroy the window while the TForm still holds
    // its handle. What closing means is left to the form.
    case WM_CLOSE:
      if (form) form->Close();
      return 0;
    // IsDialogMessageW asks this when Enter is pressed. Answering with the focused button's id
    // makes that button the default for the moment.
    case DM_GETDEFID: {
      // No default button: Enter clicks the button that has the focus.
      HWND focused = GetFocus();
      TControl* control = focused && IsChild(hwnd, focused) ? ControlOf(focused) : nullptr;
      if (control && control->Kind() == TControlKind::Button)
        return MAKELRESULT(GetDlgCtrlID(focused), DC_HASDEFID);
      return 0;
    }
    case WM_ACTIVATE:
      // Remember the focused control, to give it back on return.
      if (form && LOWORD(wParam) == WA_INACTIVE) {
        HWND focused = GetFocus();
        if (focused && IsChild(hwnd, focused) && ControlOf(focused))
          form->SetActiveControl(ControlOf(focused));
      }
      break;
    // On activation the focus goes to the form window itself, which has no use for keys. It is
    // passed on to the control remembered at WM_ACTIVATE, provided that one can still take it.
    case WM_SETFOCUS:
      if (form && form->ActiveControl() && form->ActiveControl()->CanFocus()) {
        SetFocus(HwndOf(*form->ActiveControl()));
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Clicks of buttons inside a group box reach the form.
LRESULT CALLBACK GroupBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A button notifies its direct parent, which here is the group box, and the system's procedure
  // would not pass the click on.
  if (message == WM_COMMAND) return OnCommand(wParam, lParam);
  return CallWindowProcW(gGroupBoxProc, hwnd, message, wParam, lParam);
}

// The minus sign asks CreateFontW for a character height; a positive value would mean the cell
// height, which includes internal leading and gives smaller letters.
HFONT CreateFace(const wchar_t* face, bool bold, int height) {
  return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face);
}

// Character height 11 pixels: 8 points at 96 dpi.
HFONT CreateFace(const wchar_t* face, bool bold) { return CreateFace(face, bold, ToPixels(11)); }

// The extent of a text of one or more lines, as a STATIC draws it.
SIZE TextExtent(HFONT font, const std::wstring& text) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, font);
  RECT r{0, 0, 0, 0};
  // DT_CALCRECT only measures and draws nothing. The flags follow the STATIC style used in Create:
  // no wrapping, and "&" counts as an ordinary character. With several lines the width is that of
  // the longest.
  DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  // The font must be out of the DC before its owner may delete it, as DesignFace does with its
  // probe right after measuring.
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

int TextWidth(HFONT font, const wchar_t* text) { return TextExtent(font, text).cx; }

int CALLBACK NoteFontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Zero ends the enumeration; one match is enough.
  return 0;
}

// CreateFontW cannot answer this, since it silently substitutes another face for a missing one.
// Enumerating by exact name finds only what the system knows.
bool FontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// The design font, "MS Sans Serif". Where the system maps that name to a
// wider face (Wine without its own fonts), the designed label sizes would
// cut texts off; a condensed sans-serif face of about the design widths
// stands in when there is one. The measure: "MindManager Map File" in bold
// is 129 pixels wide in the design font.
const wchar_t* DesignFace() {
  // CreateFace scales by gDpi, so Initialize sets the DPI before it calls this.
  HFONT probe = CreateFace(L"MS Sans Serif", true);
  const int width = TextWidth(probe, L"MindManager Map File");
  DeleteObject(probe);
  // 132 leaves three design pixels of tolerance over the expected 129 for rounding and hinting.
  if (width <= ToPixels(132) || !FontInstalled(L"DejaVu Sans Condensed")) return L"MS Sans Serif";
  return L"DejaVu Sans Condensed";
}

// The form's Width and Height describe the client area, while Left and Top describe the outer
// frame. The result is the whole window in screen pixels.
RECT OuterRect(const TControl& form) {
  const int left = ToPixels(form.Left());
  const int top = ToPixels(form.Top());
  RECT r{left, top, left + ToPixels(form.Width()), top + ToPixels(form.Height())};
  AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
  // The frame grows around the client area; the designed point is the frame's.
  OffsetRect(&r, left - r.left, top - r.top);
  // A form the scale pushes past the work area's edge is moved back in.
  RECT area;
  // The inner min pulls the form back from the right or bottom edge, the outer max keeps the left
  // or top edge inside. With a work area of 0 to 1000 and a form at 900 to 1100, max(-900, min(0,
  // -100)) moves it by -100, to 800. A form larger than the area is aligned to its left or top, so
  // the title bar stays reachable.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    OffsetRect(&r, std::max(area.left - r.left, std::min(0L, area.right - r.right)),
               std::max(area.top - r.top, std::min(0L, area.bottom - r.bottom)));
  }
  return r;
}

// False only for WM_QUIT, which tells the caller to leave its loop.
bool Dispatch(MSG& msg) {
  if (msg.message == WM_QUIT) return false;
  HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
  // Gives forms the keyboard handling of dialogs: Tab, Enter, Escape and Alt mnemonics. A message
  // handled here must not be dispatched again. Other top-level windows, such as the system's
  // dialogs, take the plain path below.
  if (root && IsForm(root) && IsDialogMessageW(root, &msg)) return true;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

}  // namespace

void Initialize() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  // The program's own icon (resource 1) where it has one.
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
  // The system's own ones: IDI_APPLICATION and IDC_ARROW, both 32512.
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  // A window class takes a system colour as its index plus one, so that index 0 is not mistaken
  // for no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  // A class left from an earlier call is accepted, so calling this twice does not throw.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw EToolkitError("cannot open a window: the window class cannot be registered");
  HDC screen = GetDC(nullptr);
  gDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // The scaling divides by gDpi, so zero or less must not get through.
  if (gDpi <= 0) gDpi = 96;
  gFace = DesignFace();
  gFont = CreateFace(gFace, false);
  gBoldFont = CreateFace(gFace, true);
  if (!gFont || !gBoldFont) throw EToolkitError("cannot open a window: no font");
}

// The caller owns the result and gives it back to Destroy. A form is created hidden, without
// WS_VISIBLE, and appears with ShowForm. Any other control needs a parent whose window already
// exists, because that handle is passed to CreateWindowExW.
TNativeControl* Create(TControl& control) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND hwnd = nullptr;
  if (control.Kind() == TControlKind::Form) {
    RECT r = OuterRect(control);
    hwnd = CreateWindowExW(kFormExStyle, kFormClass, Widen(control.Caption()).c_str(), kFormStyle,
                           r.left, r.top, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                           instance, nullptr);
  } else {
    const wchar_t* cls = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (control.Kind()) {
      case TControlKind::Label:
        cls = L"STATIC";
        style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
        break;
      case TControlKind::Edit:
        cls = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case TControlKind::Button:
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
      case TControlKind::GroupBox:
        style |= BS_GROUPBOX;
        break;
      case TControlKind::Form:
        break;
    }
    if (!control.Enabled()) style |= WS_DISABLED;
    hwnd = CreateWindowExW(
        exStyle, cls, Widen(control.Caption()).c_str(), style, ToPixels(control.Left()),
        ToPixels(control.Top()), ToPixels(control.Width()), ToPixels(control.Height()),
        HwndOf(*control.Parent()), reinterpret_cast<HMENU>(static_cast<INT_PTR>(gNextId++)),
        instance, nullptr);
    if (hwnd && control.Kind() == TControlKind::GroupBox) {
      // All group boxes share the BUTTON class and so the same previous procedure, which is why
      // one global serves them all.
      gGroupBoxProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GroupBoxProc)));
    }
  }
  if (!hwnd) throw EToolkitError("cannot create the window of " + control.Name());
  // From here on messages find the control. Those sent during creation saw null and got default
  // handling.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
  // Without this the window would use the old system font. Labels start at full size; FitLabels
  // shrinks them when their text, bounds or font are updated.
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(control.Bold() ? gBoldFont : gFont),
               FALSE);
  return new TNativeControl{hwnd};
}

namespace {

// A label's text is drawn in the design font; where that runs wider than the
// label at this DPI (sizes round to whole pixels, the face hints), all the
// form's labels are drawn a pixel or two smaller rather than cut off.
HFONT FaceAt(int height, bool bold) {
  if (height == ToPixels(11)) return bold ? gBoldFont : gFont;
  // The reference points into the map, so a new font is cached by the assignment. The fonts are
  // shared among labels and therefore not deleted along with one of them.
  HFONT& font = gFittedFonts[{height, bold}];
  if (!font) font = CreateFace(gFace, bold, height);
  return font;
}

// Tries one pixel less at a time and stops at four fifths of the full height. At 96 dpi full is 11
// and 44 / 5 gives 8, so 8 is the least returned, even when the text is still too wide.
int FittingHeight(const TControl& label) {
  const int full = ToPixels(11);
  const std::wstring text = Widen(label.Caption());
  int height = full;
  while (height > full * 4 / 5 &&
         TextExtent(FaceAt(height, label.Bold()), text).cx > ToPixels(label.Width()))
    --height;
  return height;
}

// Goes down through all levels, so labels inside group boxes are found too. The pointers are
// borrowed and hold only while the control tree stays unchanged.
void CollectLabels(TControl& within, std::vector<TControl*>& labels) {
  for (const auto& child : within.Controls()) {
    if (child->Kind() == TControlKind::Label) labels.push_back(child.get());
    CollectLabels(*child, labels);
  }
}

// The smallest height any label of the form needs. If one needs 9 and the rest fit at 11, all get
// 9, so that the labels look alike.
int LabelHeight(TControl& control) {
  TForm* form = control.Form();
  if (!form) return ToPixels(11);
  std::vector<TControl*> labels;
  CollectLabels(*form, labels);
  int height = ToPixels(11);
  for (TControl* label : labels) height = std::min(height, FittingHeight(*label));
  return height;
}

HFONT FontFor(TControl& control) {
  if (control.Kind() != TControlKind::Label) return control.Bold() ? gBoldFont : gFont;
  return FaceAt(LabelHeight(control), control.Bold());
}

void ApplyFont(TControl& control, bool redraw) {
  SendMessageW(control.Native()->Hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontFor(control)),
               redraw);
}

// Once a label changes, the form's labels may all need another size.
void FitLabels(TControl& control) {
  TForm* form = control.Form();
  if (!form) return;
  std::vector<TControl*> labels;
  CollectLabels(*form, labels);
  const int height = LabelHeight(*form);
  for (TControl* label : labels)
    SendMessageW(label->Native()->Hwnd, WM_SETFONT,
                 reinterpret_cast<WPARAM>(FaceAt(height, label->Bold())), TRUE);
}

}  // namespace

void Destroy(TNativeControl* native) {
  // DestroyWindow sends further messages to the window. With the pointer cleared first, they
  // cannot reach a control that is on its way out.
  SetWindowLongPtrW(native->Hwnd, GWLP_USERDATA, 0);
  DestroyWindow(native->Hwnd);
  delete native;
}

void UpdateOwner(TForm& form) {
  // For a top-level window GWLP_HWNDPARENT sets the owner, not a parent: the form stays above its
  // owner and is hidden when that is minimized. Null removes the owner.
  SetWindowLongPtrW(HwndOf(form), GWLP_HWNDPARENT,
                    reinterpret_cast<LONG_PTR>(form.Owner() ? HwndOf(*form.Owner()) : nullptr));
}

void UpdateBounds(TControl& control) {
  if (control.Kind() == TControlKind::Form) {
    RECT r = OuterRect(control);
    // Only place and size change; the flags keep the form's stacking order and do not activate it.
    SetWindowPos(HwndOf(control), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // Child positions count from the parent's client area, so they need no frame correction.
  MoveWindow(HwndOf(control), ToPixels(control.Left()), ToPixels(control.Top()),
             ToPixels(control.Width()), ToPixels(control.Height()), TRUE);
  if (control.Kind() == TControlKind::Label) FitLabels(control);
}

void UpdateCaption(TControl& control) {
  SetWindowTextW(HwndOf(control), Widen(control.Caption()).c_str());
  if (control.Kind() == TControlKind::Label) FitLabels(control);
}

void UpdateEnabled(TControl& control) { EnableWindow(HwndOf(control), control.Enabled()); }

void UpdateFont(TControl& control) {
  if (control.Kind() == TControlKind::Label)
    FitLabels(control);
  else
    ApplyFont(control, true);
}

void Focus(TControl& control) { SetFocus(HwndOf(control)); }

void UpdateDropTarget(TForm& form) { DragAcceptFiles(HwndOf(form), form.AcceptsFiles()); }

// Windows takes the forms' icon from the program's resource.
void SetIcon(const std::string&) {}

void ShowForm(TForm& form) {
  ShowWindow(HwndOf(form), SW_SHOWNORMAL);
  UpdateWindow(HwndOf(form));
}

void HideForm(TForm& form) { ShowWindow(HwndOf(form), SW_HIDE); }

namespace {
BOOL CALLBACK DisableOther(HWND hwnd, LPARAM data) {
  auto* disabled = reinterpret_cast<std::vector<HWND>*>(data);
  // Only windows that are visible and enabled are recorded. One that an outer modal form already
  // disabled is left out, so ending the inner one does not enable it too early.
  if (hwnd != disabled->front() && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    disabled->push_back(hwnd);
  }
  return TRUE;
}
}  // namespace

// Calls nest like a stack and each needs its EndModal. Only windows of the calling thread are
// affected.
void BeginModal(TForm& form) {
  // The first entry is the modal form itself, kept enabled.
  std::vector<HWND> disabled{HwndOf(form)};
  EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(&disabled));
  gDisabledByModal.push_back(std::move(disabled));
}

void EndModal(TForm&) {
  if (gDisabledByModal.empty()) return;
  // Enabled again before the modal form hides, so that the focus goes back.
  std::vector<HWND>& disabled = gDisabledByModal.back();
  // Starts at 1 because entry 0 is the modal form, which was never disabled.
  for (size_t i = 1; i < disabled.size(); ++i) EnableWindow(disabled[i], TRUE);
  gDisabledByModal.pop_back();
}

// Waits for one message and handles it. False means the loop should end: GetMessageW returns 0 for
// WM_QUIT and -1 on an error.
bool HandleMessage() {
  MSG msg;
  if (GetMessageW(&msg, nullptr, 0, 0) <= 0) return false;
  return Dispatch(msg);
}

void ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (!Dispatch(msg)) {
      // PeekMessageW has removed the WM_QUIT, so it is posted again with its exit code. Otherwise
      // the outer loop around HandleMessage would never see it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
  }
}

namespace {
// "Description|*.a|..." with '|' turned into NULs; a lone pattern describes itself.
std::wstring DialogFilter(const std::string& filter) {
  if (filter.empty()) return std::wstring();
  std::wstring out = Widen(filter);
  // "*.txt" becomes "*.txt|*.txt", since the dialog expects pairs of description and pattern.
  if (out.find(L'|') == std::wstring::npos) out += L'|' + Widen(filter);
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  // The dialog reads the list up to two NULs in a row. "Maps|*.map" ends up as Maps, NUL, *.map,
  // NUL, NUL.
  out.append(2, L'\0');
  return out;
}
}  // namespace

std::optional<std::string> ExecuteOpenDialog(const TOpenDialog& dialog) {
  std::vector<wchar_t> path(32768, L'\0');
  // Copies at most one character less than the buffer holds, so the closing NUL always remains.
  Widen(dialog.FileName()).copy(path.data(), path.size() - 1);
  const std::wstring filter = DialogFilter(dialog.Filter());
  const std::wstring title = Widen(dialog.Title());
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = GetActiveWindow();
  // The filter has NULs inside, so it must stay a wstring that outlives the call; the structure
  // only points at it, as it does at the title.
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = path.data();
  ofn.nMaxFile = static_cast<DWORD>(path.size());
  ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
  if (dialog.HideReadOnly()) ofn.Flags |= OFN_HIDEREADONLY;
  if (dialog.EnableSizing()) ofn.Flags |= OFN_ENABLESIZING;
  if (GetOpenFileNameW(&ofn)) return Narrow(path.data(), std::wcslen(path.data()));
  // GetOpenFileNameW returns zero both for a cancel and for a failure. Only the extended error
  // tells them apart: 0 is a cancel and gives nullopt.
  DWORD error = CommDlgExtendedError();
  if (error != 0) throw EToolkitError("The file dialog failed with code " + std::to_string(error));
  return std::nullopt;
}

void ShowMessageBox(const std::string& text, const std::string& caption, bool error) {
  MessageBoxW(GetActiveWindow(), Widen(text).c_str(), Widen(caption).c_str(),
              MB_OK | (error ? MB_ICONERROR : 0));
}

bool AskMessageBox(const std::string& text, const std::string& caption) {
  // Anything but Yes counts as no, including a box that could not be shown.
  return MessageBoxW(GetActiveWindow(), Widen(text).c_str(), Widen(caption).c_str(),
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Reads everything but the handle from the window itself, not from the control, so the result
// shows what Windows actually has. Sizes are returned in design units.
test::TControlState Inspect(const TControl& control) {
  HWND hwnd = HwndOf(control);
  test::TControlState state;
  wchar_t cls[32] = L"";
  GetClassNameW(hwnd, cls, 32);
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (std::wcscmp(cls, kFormClass) == 0)
    state.Kind = TControlKind::Form;
  else if (lstrcmpiW(cls, L"Static") == 0)
    state.Kind = TControlKind::Label;
  else if (lstrcmpiW(cls, L"Edit") == 0)
    state.Kind = TControlKind::Edit;
  else if ((style & BS_TYPEMASK) == BS_GROUPBOX)
    state.Kind = TControlKind::GroupBox;
  else
    state.Kind = TControlKind::Button;

  RECT r;
  GetWindowRect(hwnd, &r);
  if (state.Kind == TControlKind::Form) {
    const LONG exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
    state.Left = ToDesign(r.left);
    state.Top = ToDesign(r.top);
    RECT client;
    GetClientRect(hwnd, &client);
    // Position from the frame and size from the client area, the counterpart of OuterRect.
    state.Width = ToDesign(client.right);
    state.Height = ToDesign(client.bottom);
    state.FixedFrame = !(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) &&
                       (style & WS_SYSMENU) && (exStyle & WS_EX_DLGMODALFRAME);
  } else {
    // Treats the RECT as its two corner points and moves both from screen to parent coordinates,
    // which are what Create was given.
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&r), 2);
    state.Left = ToDesign(r.left);
    state.Top = ToDesign(r.top);
    state.Width = ToDesign(r.right - r.left);
    state.Height = ToDesign(r.bottom - r.top);
  }
  std::vector<wchar_t> text(GetWindowTextLengthW(hwnd) + 1, L'\0');
  const int length = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  state.Text = Narrow(text.data(), static_cast<size_t>(length));
  state.Enabled = IsWindowEnabled(hwnd);
  state.Visible = IsWindowVisible(hwnd);
  state.Focused = GetFocus() == hwnd;
  LOGFONTW font{};
  auto hfont = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  if (hfont && GetObjectW(hfont, sizeof font, &font)) state.Bold = font.lfWeight >= FW_BOLD;
  if (state.Kind == TControlKind::Label && hfont) {
    RECT client;
    GetClientRect(hwnd, &client);
    const SIZE extent = TextExtent(hfont, std::wstring(text.data(), static_cast<size_t>(length)));
    // Measured with the font the label really has, after any shrinking by FitLabels, against its
    // real client area.
    state.TextClipped = extent.cx > client.right || extent.cy > client.bottom;
  }
  return state;
}

// The button answers BM_CLICK with a WM_COMMAND to its parent, so the click takes the same way as
// one by mouse. SendMessageW returns only after the handler has run.
void Click(TButton& button) { SendMessageW(HwndOf(button), BM_CLICK, 0, 0); }

// The keys are posted, not sent, because only messages from the queue pass through Dispatch and so
// through IsDialogMessageW. ProcessMessages then handles them before this returns.
void PressKey(TForm& form, char key, bool alt) {
  HWND target = GetFocus();
  if (!target || !IsChild(HwndOf(form), target)) target = HwndOf(form);
  // Bit 29 of a key message's lParam says that Alt is held; the 1 added below is the repeat count.
  constexpr LPARAM kAltDown = 1 << 29;
  if (alt)
    PostMessageW(target, WM_SYSCHAR, static_cast<unsigned char>(key), 1 | kAltDown);
  else if (key == '\r' || key == '\x1b')
    PostMessageW(target, WM_KEYDOWN, key == '\r' ? VK_RETURN : VK_ESCAPE, 1);
  else
    PostMessageW(target, WM_CHAR, static_cast<unsigned char>(key), 1);
  ProcessMessages();
}

// DefWindowProcW turns SC_CLOSE into WM_CLOSE, and FormProc then calls the form's Close.
void CloseFromTitleBar(TForm& form) { SendMessageW(HwndOf(form), WM_SYSCOMMAND, SC_CLOSE, 0); }

// The drop as the shell hands it over: a DROPFILES block of wide paths, each
// ended by a NUL, the list by another.
void DropFiles(TForm& form, const std::vector<std::string>& paths) {
  std::wstring list;
  // The added NUL is a character of the string. A single path "a" gives a, NUL, NUL: three wide
  // characters, six bytes after the header.
  for (const std::string& path : paths) list += Widen(path) + L'\0';
  list += L'\0';
  const size_t bytes = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  // GHND zeroes the block, so the header fields not set below are 0. It is also movable, hence the
  // lock before writing.
  HGLOBAL block = GlobalAlloc(GHND, bytes);
  if (!block) return;
  auto* header = static_cast<DROPFILES*>(GlobalLock(block));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(block);
  // The form's DragFinish releases the block.
  SendMessageW(HwndOf(form), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
}

const char* Name() { return "win32"; }

// In real pixels, unlike the design units of the controls.
void ScreenSize(int& width, int& height) {
  width = GetSystemMetrics(SM_CXSCREEN);
  height = GetSystemMetrics(SM_CYSCREEN);
}

test::TImage Capture(TForm& form) {
  HWND hwnd = HwndOf(form);
  test::TImage image;
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = client.right, h = client.bottom;
  // An empty client area gives an empty image, as does a bitmap that cannot be created.
  if (w <= 0 || h <= 0) return image;
  // Paints the form and its children at once, since the copy below takes whatever is on the screen
  // DC.
  RedrawWindow(hwnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    // GDI may batch its calls. The flush makes sure the copy is done before the pixels are read
    // directly.
    GdiFlush();
    image.Width = w;
    image.Height = h;
    image.Rgb.resize(static_cast<size_t>(w) * h * 3);
    const auto* bgrx = static_cast<const uint8_t*>(bits);
    // Each source pixel is four bytes in the order blue, green, red, unused; the image takes three
    // as red, green, blue. Rows of 32-bit pixels have no padding, so one index runs through the
    // whole picture.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
      image.Rgb[i * 3] = bgrx[i * 4 + 2];
      image.Rgb[i * 3 + 1] = bgrx[i * 4 + 1];
      image.Rgb[i * 3 + 2] = bgrx[i * 4];
    }
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(hwnd, screen);
  return image;
}

int DesignToPixels(int design) { return ToPixels(design); }

uint32_t ButtonFaceColour() {
  COLORREF c = GetSysColor(COLOR_BTNFACE);
  // A COLORREF keeps red in its lowest byte, the result in its highest of three: red 212, green
  // 208, blue 200 gives 0xD4D0C8.
  return (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
}

}  // namespace backend
}  // namespace tk
