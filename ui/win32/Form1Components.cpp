// The main window's components, menu, tool tips and fonts, at their
// designed 96-dpi places scaled to the window's DPI. The handlers are in
// Form1Window.cpp.
#include <windows.h>
#include <commctrl.h>

#include "Form1Ids.h"
#include "Form1Window.h"
#include "Utf16.h"
#include "Win32Look.h"

namespace {

// The icon is 16 by 16 at every DPI, as no DPI is taken into account here.
HICON SmallIcon(int id) {
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
}

}  // namespace

// Creates a child with no size and records its 96-dpi bounds in placed_; layOut gives it its real
// place. The bounds are relative to the parent, which is the main window when `parent` is null, so
// window_ must exist first.
HWND Form1Window::add(const wchar_t* className, const wchar_t* text, DWORD style, int id, const Bounds& at,
                      HWND parent, DWORD exStyle) {
  const HWND control = ::CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0,
                                         0, 0, 0, parent != nullptr ? parent : window_,
                                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
  placed_.push_back({control, at});
  return control;
}

// In the order the window declares them: the buttons and the list, the
// headings, the toolbar and the status bar, then the indicator.
void Form1Window::createComponents() {
  // Creation order is also the tab order of the WS_TABSTOP controls: the two buttons, then the
  // list.
  add(WC_BUTTONW, L"Включить", WS_TABSTOP | BS_PUSHBUTTON, IDC_BUTTON1, Form1Layout::Button1);
  add(WC_BUTTONW, L"Выключить", WS_TABSTOP | BS_PUSHBUTTON, IDC_BUTTON4, Form1Layout::Button4);
  memo3_ = add(WC_EDITW, L"", WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN,
               IDC_MEMO3, Form1Layout::Memo3, nullptr, WS_EX_CLIENTEDGE);
  ::SendMessageW(memo3_, EM_SETLIMITTEXT, 0, 0);  // as long as memory allows

  // Headings are kept in a second list as well, for makeFonts to give them the bold font and
  // layOut to widen them. StaticText1 is not in it and keeps the form font.
  headings_.push_back(add(WC_STATICW, L"Тип DS", SS_LEFT, IDC_LABEL1, Form1Layout::Label1));
  headings_.push_back(add(WC_STATICW, L"Serial number", SS_LEFT, IDC_LABEL2, Form1Layout::Label2));
  headings_.push_back(add(WC_STATICW, L"CRC", SS_LEFT, IDC_LABEL3, Form1Layout::Label3));
  add(WC_STATICW, L"", SS_LEFT, IDC_STATICTEXT1, Form1Layout::StaticText1);

  panel1_ = Win32Look::CreatePanel(window_, IDC_PANEL1, BDR_RAISEDINNER, ::GetSysColor(COLOR_BTNFACE));
  // The panel is not made by add(), so it is recorded by hand; otherwise layOut would leave it
  // unplaced.
  placed_.push_back({panel1_, Form1Layout::Panel1});
  // The two CCS_ styles stop the bar from docking and sizing itself, so the bounds given by layOut
  // hold.
  statusBar1_ = add(STATUSCLASSNAMEW, L"", CCS_NOPARENTALIGN | CCS_NORESIZE, IDC_STATUSBAR1, Form1Layout::StatusBar1);
  int rightEnd = -1;  // the one panel reaches the right end of the bar
  ::SendMessageW(statusBar1_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&rightEnd));

  const struct {
    int id;
    Bounds at;
    int icon;
  } tools[] = {{IDC_SPEEDBUTTON2, Form1Layout::SpeedButton2, IDI_CUT},
               {IDC_SPEEDBUTTON3, Form1Layout::SpeedButton3, IDI_SAVE},
               {IDC_SPEEDBUTTON1, Form1Layout::SpeedButton1, IDI_HELP},
               {IDC_SPEEDBUTTON4, Form1Layout::SpeedButton4, IDI_ABOUT}};
  // With panel1_ as their parent, the buttons send their WM_COMMAND to the panel, not directly to
  // window_.
  for (const auto& tool : tools) {
    // Flat, never focused: a tool button.
    const HWND button = add(WC_BUTTONW, L"", BS_PUSHBUTTON | BS_ICON | BS_FLAT, tool.id, tool.at, panel1_);
    ::SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(SmallIcon(tool.icon)));
  }
  // Comes after the loop, because the tips look the buttons up in panel1_ by id.
  createToolTips();

  // add() makes every control visible, so the indicator is hidden explicitly to start out unseen.
  image1_ = add(WC_STATICW, L"", SS_ICON | SS_CENTERIMAGE, IDC_IMAGE1, Form1Layout::Image1);
  ::SendMessageW(image1_, STM_SETICON, reinterpret_cast<WPARAM>(SmallIcon(IDI_INDICATOR)), 0);
  ::ShowWindow(image1_, SW_HIDE);
  headings_.push_back(add(WC_STATICW, L"№", SS_LEFT, IDC_TM, Form1Layout::TM));
}

void Form1Window::createToolTips() {
  // Owned by window_ and destroyed with it. It is not in placed_, so layOut and makeFonts pass it
  // by.
  toolTips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                                0, 0, window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  const struct {
    int id;
    const wchar_t* hint;
  } hints[] = {{IDC_SPEEDBUTTON2, L"Cut window"}, {IDC_SPEEDBUTTON3, L"Save window"}, {IDC_SPEEDBUTTON1, L"Help"}};
  for (const auto& hint : hints) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // uId holds a window handle rather than a number, and the tool tip control watches the
    // button's mouse messages itself, so no message has to be relayed to it.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(panel1_, hint.id));
    // The field is not const, but adding a tool only reads the text.
    tool.lpszText = const_cast<wchar_t*>(hint.hint);
    ::SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void Form1Window::createMenu() {
  // Each popup belongs to the bar once appended, and the bar to the window after SetMenu, so
  // destroying the window frees them all and no menu handle is kept.
  const HMENU bar = ::CreateMenu();
  const HMENU port = ::CreatePopupMenu();
  ::AppendMenuW(port, MF_STRING, IDM_COM11, L"COM1");
  ::AppendMenuW(port, MF_STRING, IDM_COM21, L"COM2");
  const HMENU speed = ::CreatePopupMenu();
  ::AppendMenuW(speed, MF_STRING, IDM_N96001, L"9600");
  ::AppendMenuW(speed, MF_STRING, IDM_N144001, L"14400");
  ::AppendMenuW(speed, MF_STRING, IDM_N192001, L"19200");
  const HMENU help = ::CreatePopupMenu();
  ::AppendMenuW(help, MF_STRING, IDM_N2, L"О программе");
  // The trailing space is the caption's own; the shortcut shows after a tab.
  ::AppendMenuW(help, MF_STRING, IDM_F11, L"Вызов справки \tF1");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(port), L"Port");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(speed), L"Speed");
  ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"Справка");
  ::SetMenu(window_, bar);

  // The "F1" in the menu caption is only text; this table is what ties the key to the same
  // command. It takes effect only where a message loop translates accelerators with it.
  ACCEL f1{FVIRTKEY, VK_F1, IDM_F11};
  accelerators_ = ::CreateAcceleratorTableW(&f1, 1);
}

void Form1Window::makeFonts(UINT dpi) {
  // The controls still hold the deleted handles until the WM_SETFONT messages below replace them,
  // so fonts and messages belong together in this method.
  freeFonts();
  formFont_ = Win32Look::MakeFont(11, dpi);
  headingFont_ = Win32Look::MakeFont(15, dpi, true);
  // Designed at 16 pixels; the first poll sets it to 12 points.
  const int memoHeight = memoPoints_ > 0 ? MulDiv(memoPoints_, 96, 72) : 16;
  // The height is in 96-dpi pixels: 12 points give 12 * 96 / 72 = 16, the same as the designed
  // height, and 9 points give 12. The DPI is passed to MakeFont separately.
  memoFont_ = Win32Look::MakeFont(memoHeight, dpi, true);
  // Every recorded control gets the form font first; the headings and the list then replace it
  // with their own, so this loop must stay ahead of them.
  for (const Placed& placed : placed_) {
    ::SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
  }
  for (const HWND heading : headings_) {
    ::SendMessageW(heading, WM_SETFONT, reinterpret_cast<WPARAM>(headingFont_), FALSE);
  }
  ::SendMessageW(memo3_, WM_SETFONT, reinterpret_cast<WPARAM>(memoFont_), TRUE);
}

void Form1Window::freeFonts() {
  // Goes through the members' addresses so that each can be set to null, which lets a second call,
  // or one before any font is made, do nothing.
  for (HFONT* font : {&formFont_, &headingFont_, &memoFont_}) {
    if (*font != nullptr) ::DeleteObject(*font);
    *font = nullptr;
  }
}

void Form1Window::layOut(UINT dpi) {
  // Fonts come first because the headings are measured below in the new headingFont_.
  makeFonts(dpi);
  // Always starts from the stored 96-dpi bounds, so repeated DPI changes add up no rounding, and a
  // heading widened earlier returns to its designed width before it is measured again.
  for (const Placed& placed : placed_) {
    Win32Look::Place(placed.control, placed.at, dpi);
  }
  // Headings size to their text, as labels do: the font Windows gives for
  // "MS Sans Serif" may be wider than the designed one.
  const HDC dc = ::GetDC(window_);
  // Without this the text would be measured in the device context's default font. The old font is
  // put back before the context is released.
  const HGDIOBJ old = ::SelectObject(dc, headingFont_);
  for (const HWND heading : headings_) {
    // Holds 63 characters and the terminator; a longer heading would be measured cut short.
    wchar_t text[64] = {};
    const int length = ::GetWindowTextW(heading, text, 64);
    SIZE extent{};
    RECT rect;
    ::GetWindowRect(heading, &rect);
    // Only widens: a heading 40 pixels wide whose text measures 47 becomes 47, while one measuring
    // 33 stays at 40. The position and height are kept.
    if (::GetTextExtentPoint32W(dc, text, length, &extent) && extent.cx > rect.right - rect.left) {
      ::SetWindowPos(heading, nullptr, 0, 0, extent.cx, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  ::InvalidateRect(window_, nullptr, TRUE);
}
