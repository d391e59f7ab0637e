#include "AboutBox.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

#include "Form1Ids.h"
#include "Win32Look.h"

AboutBox::AboutBox() {
  silver_ = ::CreateSolidBrush(Win32Look::clSilver);
  face_ = ::GetSysColorBrush(COLOR_BTNFACE);
}

AboutBox::~AboutBox() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  for (HFONT font : {font_, panelFont_, productFont_, linkFont_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
  ::DeleteObject(silver_);
}

HWND AboutBox::add(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id,
                   const Bounds& at) {
  const HWND control =
      ::CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0, 0, 0, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  placed_.push_back({control, at});
  return control;
}

void AboutBox::create(HWND owner) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &AboutBox::Proc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = KESTROVA_ABOUT_CLASS;
  ::RegisterClassExW(&wc);
  // A dialog border: fixed size, no minimise or maximise.
  window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, KESTROVA_ABOUT_CLASS, L"About Kestrova",
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 306, 256, owner, nullptr, instance, this);

  panel1_ = Win32Look::CreatePanel(window_, IDC_ABOUT_PANEL1, BDR_SUNKENOUTER | BDR_RAISEDINNER,
                                   ::GetSysColor(COLOR_BTNFACE));
  placed_.push_back({panel1_, AboutLayout::Panel1});
  const HWND icon = add(panel1_, WC_STATICW, L"", SS_ICON | SS_REALSIZECONTROL, IDC_PROGRAMICON, AboutLayout::ProgramIcon);
  ::SendMessageW(icon, STM_SETICON,
                 reinterpret_cast<WPARAM>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_KESTROVA), IMAGE_ICON, 32, 32, 0)),
                 0);
  add(panel1_, WC_STATICW, L"Kestrova", SS_LEFT, IDC_PRODUCTNAME, AboutLayout::ProductName);
  add(panel1_, WC_STATICW, L"Version 1.0 - demo", SS_LEFT, IDC_VERSION, AboutLayout::Version);
  // The "C" is a Latin capital; the rest of the first word is Cyrillic.
  add(panel1_, WC_STATICW, L"Cчитыватель  ключей  iButton  (Touch  Memory) ", SS_LEFT, IDC_COMMENTS,
      AboutLayout::Comments);
  add(panel1_, WC_STATICW, CopyrightLine, SS_CENTER, IDC_COPYRIGHT, AboutLayout::Copyright);
  add(panel1_, WC_STATICW, AuthorMail, SS_LEFT | SS_NOTIFY, IDC_ABOUT_LABEL1, AboutLayout::Label1);
  add(panel1_, WC_STATICW, AuthorWebPage, SS_LEFT | SS_NOTIFY, IDC_ABOUT_LABEL2, AboutLayout::Label2);
  add(window_, WC_BUTTONW, L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, AboutLayout::OKButton);
}

void AboutBox::layOut(UINT dpi) {
  for (HFONT font : {font_, panelFont_, productFont_, linkFont_}) {
    if (font != nullptr) ::DeleteObject(font);
  }
  font_ = Win32Look::MakeFont(11, dpi);
  panelFont_ = Win32Look::MakeFont(13, dpi);
  productFont_ = Win32Look::MakeFont(21, dpi, true);
  linkFont_ = Win32Look::MakeFont(13, dpi, false, true);
  for (const Placed& placed : placed_) {
    Win32Look::Place(placed.control, placed.at, dpi);
    const int id = ::GetDlgCtrlID(placed.control);
    HFONT font = ::GetParent(placed.control) == panel1_ ? panelFont_ : font_;
    if (id == IDC_PRODUCTNAME) font = productFont_;
    if (id == IDC_ABOUT_LABEL1 || id == IDC_ABOUT_LABEL2) font = linkFont_;
    ::SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // The links size to their text, so that the whole address shows and can
  // be clicked.
  const HDC dc = ::GetDC(panel1_);
  const HGDIOBJ old = ::SelectObject(dc, linkFont_);
  for (const int id : {IDC_ABOUT_LABEL1, IDC_ABOUT_LABEL2}) {
    const HWND link = ::GetDlgItem(panel1_, id);
    wchar_t text[512] = {};
    const int length = ::GetWindowTextW(link, text, 512);
    SIZE extent{};
    RECT rect;
    ::GetWindowRect(link, &rect);
    if (::GetTextExtentPoint32W(dc, text, length, &extent) && extent.cx > rect.right - rect.left) {
      ::SetWindowPos(link, nullptr, 0, 0, extent.cx, rect.bottom - rect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ::SelectObject(dc, old);
  ::ReleaseDC(panel1_, dc);

  const SIZE outer = Win32Look::OuterSize(AboutLayout::ClientWidth, AboutLayout::ClientHeight, WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                          WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, false, dpi);
  // At its designed place, kept on the screen.
  RECT place{Win32Look::Scale(713, dpi), Win32Look::Scale(500, dpi), 0, 0};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  place.left = std::max(monitor.rcWork.left, std::min(place.left, monitor.rcWork.right - outer.cx));
  place.top = std::max(monitor.rcWork.top, std::min(place.top, monitor.rcWork.bottom - outer.cy));
  ::SetWindowPos(window_, nullptr, place.left, place.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void AboutBox::ShowModal(HWND owner) {
  if (open_) return;
  if (window_ == nullptr) create(owner);
  open_ = true;
  layOut(Win32Look::DpiOf(owner));
  // Nested as Windows' own modal windows are: an owner that another modal
  // window (an error box, the save dialog) disabled is left to that window
  // to enable again, and the window that was active before is active again
  // after.
  const HWND before = ::GetActiveWindow();
  bool enableAtEnd = ::EnableWindow(owner, FALSE) == FALSE;  // FALSE: it was enabled
  ::ShowWindow(window_, SW_SHOW);
  ::SetFocus(::GetDlgItem(window_, IDOK));
  // The box's own loop: the owner's timers go on (their messages are
  // dispatched here), its input waits until the box is closed.
  MSG message;
  while (open_ && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!::IsDialogMessageW(window_, &message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    // An outer modal window that ended meanwhile enabled the owner as it
    // left; the owner stays disabled while this box is open, and is now
    // this box's to enable.
    if (open_ && ::IsWindowEnabled(owner)) {
      ::EnableWindow(owner, FALSE);
      enableAtEnd = true;
    }
  }
  if (open_) {  // WM_QUIT: the program ends; hand it on to the main loop
    open_ = false;
    ::PostQuitMessage(static_cast<int>(message.wParam));
  }
  if (enableAtEnd) ::EnableWindow(owner, TRUE);
  ::ShowWindow(window_, SW_HIDE);
  const bool backToBefore = before != nullptr && before != window_ && ::IsWindow(before) && ::IsWindowVisible(before);
  ::SetActiveWindow(backToBefore ? before : owner);
}

void AboutBox::openLink(int id) {
  wchar_t text[512] = {};
  ::GetDlgItemTextW(panel1_, id, text, 512);
  std::wstring target = text;
  if (id == IDC_ABOUT_LABEL1) target = L"mailto:" + target;
  // Hidden, as the shell is asked for a target, not a window; its result is
  // not looked at.
  ::ShellExecuteW(window_, nullptr, target.c_str(), nullptr, nullptr, SW_HIDE);
}

LRESULT CALLBACK AboutBox::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<AboutBox*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<AboutBox*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  return self != nullptr ? self->handle(window, message, wParam, lParam)
                         : ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT AboutBox::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
        case IDCANCEL:
          open_ = false;
          return 0;
        case IDC_ABOUT_LABEL1:
        case IDC_ABOUT_LABEL2:
          if (HIWORD(wParam) == STN_CLICKED) openLink(LOWORD(wParam));
          return 0;
        default:
          break;
      }
      break;
    case WM_CLOSE:
      open_ = false;
      return 0;
    case WM_SETCURSOR: {
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
      if (id == IDC_ABOUT_LABEL1 || id == IDC_ABOUT_LABEL2) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    }
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetBkMode(dc, TRANSPARENT);
      switch (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) {
        case IDC_PRODUCTNAME: ::SetTextColor(dc, Win32Look::clLime); return reinterpret_cast<LRESULT>(face_);
        case IDC_COMMENTS:
        case IDC_COPYRIGHT:
          ::SetBkMode(dc, OPAQUE);
          ::SetBkColor(dc, Win32Look::clSilver);
          ::SetTextColor(dc, Win32Look::clWindowText);
          return reinterpret_cast<LRESULT>(silver_);
        case IDC_VERSION: ::SetTextColor(dc, Win32Look::clWindowText); return reinterpret_cast<LRESULT>(face_);
        default: ::SetTextColor(dc, Win32Look::clBlue); return reinterpret_cast<LRESULT>(face_);
      }
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}
