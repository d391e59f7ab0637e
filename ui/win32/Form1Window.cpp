/*
 * Shows the key reader's main window and lets Form1Logic drive it through the Form1View overrides
 * at the end. Windows messages enter Proc, which finds the object behind the window and passes
 * them to handle; clicks, menu items, timers and activation go on to logic_ through run, and
 * logic_ answers by calling the overrides. Create must succeed before those have controls to work
 * on. window_ goes back to null in WM_DESTROY, which the destructor and the message loop rely on.
 */
#include "Form1Window.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <stdexcept>

#include "AboutBox.h"
#include "Form1Ids.h"
#include "Guard.h"
#include "ListText.h"
#include "SystemError.h"
#include "Utf16.h"
#include "WholeFileSave.h"
#include "Win32Look.h"

namespace {

// "\n" as the edit control keeps it: CR LF.
std::wstring ControlText(const std::string& text) {
  std::wstring wide = Widen(text);
  std::wstring out;
  out.reserve(wide.size() + 4);
  for (const wchar_t c : wide) {
    // "a\nb" becomes a, CR, LF, b. A CR already in the text is kept, so "\r\n" would gain a second
    // CR: callers pass bare "\n".
    if (c == L'\n') out += L'\r';
    out += c;
  }
  return out;
}

}  // namespace

// logic_ is the first member, so it is built while the window handles still have to be set.
// Nothing may reach the components before Create.
Form1Window::Form1Window(ReaderConnection& connection, std::wstring helpFolder)
    // The saved file is in Windows-1251, Windows' 8-bit code page for Cyrillic.
    : logic_(*this, connection, &Windows1251), helpFolder_(std::move(helpFolder)) {}

// The window goes first, while the fonts and brushes its controls draw with still exist.
// DestroyWindow runs WM_DESTROY before it returns; if the user has already closed the window,
// window_ is null and the call is skipped.
Form1Window::~Form1Window() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
  freeFonts();
  if (green_ != nullptr) ::DeleteObject(green_);
  if (lime_ != nullptr) ::DeleteObject(lime_);
}

// Returns false if the class or the window cannot be made; whatever was created by then is left to
// the destructor. The class name can be registered once in a process, so a second Create fails.
bool Form1Window::Create(int show) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Form1Window::Proc;
  wc.hInstance = instance;
  wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_KESTROVA));
  wc.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_KESTROVA), IMAGE_ICON,
                                               ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // Made before the class, which paints its background with green_. Both brushes are also the
  // answers to the colour messages in handle, so they have to last as long as the window.
  green_ = ::CreateSolidBrush(Win32Look::clGreen);
  lime_ = ::CreateSolidBrush(Win32Look::clLime);
  wc.hbrBackground = green_;
  wc.lpszClassName = KESTROVA_FORM1_CLASS;
  if (::RegisterClassExW(&wc) == 0) return false;

  // Not resizable, no maximise: the designed size holds.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  // `this` travels as the creation parameter and is picked up in WM_NCCREATE. The size is
  // provisional: the real one needs the DPI, which is asked of the finished window below.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, KESTROVA_FORM1_CLASS, Widen(Form1Logic::Caption).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, 444, 380, nullptr, nullptr, instance, this);
  if (window_ == nullptr) return false;
  createMenu();
  createComponents();
  dpi_ = Win32Look::DpiOf(window_);
  layOut(dpi_);

  // The client area at the monitor's DPI, centred on its desktop.
  const SIZE outer = Win32Look::OuterSize(Form1Layout::ClientWidth, Form1Layout::ClientHeight, style, WS_EX_CONTROLPARENT, true, dpi_);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  // The work area leaves out the taskbar. With an area 1920 wide from 0 and an outer width of 450,
  // the left edge lands at (1920 - 450) / 2 = 735.
  const RECT& work = monitor.rcWork;
  ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - outer.cx) / 2,
                 work.top + (work.bottom - work.top - outer.cy) / 2, outer.cx, outer.cy, SWP_NOZORDER);

  ::SetTimer(window_, IDT_TIMER2, Form1Logic::Timer2Interval, nullptr);
  // The help file as FormActivate sets it, already before the first
  // activation (a window never activated would have no help otherwise).
  run([this] { logic_.FormActivate(); });
  ::ShowWindow(window_, show);
  ::UpdateWindow(window_);
  ::SetFocus(::GetDlgItem(window_, IDC_BUTTON1));
  return true;
}

void Form1Window::ShowError(const std::string& text) {
  ::MessageBoxW(window_, Widen(text).c_str(), Widen(Form1Logic::Caption).c_str(), MB_OK | MB_ICONERROR);
}

// The way every call into logic_ from a message goes: Guarded gets the handler, and ShowError to
// report a failure's text.
template <typename Handler>
void Form1Window::run(Handler handler) {
  Guarded(handler, [this](const std::string& text) { ShowError(text); });
}

// The object's pointer is kept in the window's user data from WM_NCCREATE on. Messages that come
// earlier, such as WM_GETMINMAXINFO, find null there and get the default handling.
LRESULT CALLBACK Form1Window::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Form1Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    // Set here because messages arrive before CreateWindowExW has returned, and the handlers use
    // window_.
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Form1Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  return self != nullptr ? self->handle(window, message, wParam, lParam)
                         : ::DefWindowProcW(window, message, wParam, lParam);
}

void Form1Window::command(int id) {
  switch (id) {
    case IDC_BUTTON1: run([this] { logic_.Button1Click(); }); break;
    case IDC_BUTTON4: run([this] { logic_.Button4Click(); }); break;
    case IDC_SPEEDBUTTON2: run([this] { logic_.SpeedButton2Click(); }); break;
    case IDC_SPEEDBUTTON3: run([this] { logic_.SpeedButton3Click(); }); break;
    // A speed button and its menu item share one handler; identifiers not listed do nothing.
    case IDC_SPEEDBUTTON1:
    case IDM_F11: run([this] { logic_.SpeedButton1Click(); }); break;
    case IDC_SPEEDBUTTON4:
    case IDM_N2: run([this] { logic_.SpeedButton4Click(); }); break;
    case IDM_COM11: run([this] { logic_.com11Click(); }); break;
    case IDM_COM21: run([this] { logic_.com21Click(); }); break;
    case IDM_N96001: run([this] { logic_.N96001Click(); }); break;
    case IDM_N144001: run([this] { logic_.N144001Click(); }); break;
    case IDM_N192001: run([this] { logic_.N192001Click(); }); break;
    default: break;
  }
}

// A case that returns has answered the message; one that breaks still gets Windows' default
// handling below.
LRESULT Form1Window::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // Buttons say BN_CLICKED (0), menus and accelerators 0 or 1.
      if (lParam == 0 || code == BN_CLICKED) command(id);
      return 0;
    }
    // Timer 1 runs between startPollTimer and stopPollTimer, timer 2 from Create until the window
    // is destroyed.
    case WM_TIMER:
      if (wParam == IDT_TIMER1) run([this] { logic_.Timer1Timer(); });
      if (wParam == IDT_TIMER2) run([this] { logic_.Timer2Timer(); });
      return 0;
    case WM_ACTIVATE:
      // Runs at each activation, besides the direct call in Create, so FormActivate has to bear
      // being repeated. The break lets the default handling set the keyboard focus.
      if (LOWORD(wParam) != WA_INACTIVE) run([this] { logic_.FormActivate(); });
      break;
    case WM_CTLCOLORSTATIC: {
      const HDC dc = reinterpret_cast<HDC>(wParam);
      const HWND control = reinterpret_cast<HWND>(lParam);
      // The returned brush fills the control's background, while SetBkColor colours the cells
      // behind the letters; both must be the same green or the text shows in boxes. The brush
      // stays ours.
      for (const HWND heading : headings_) {
        if (heading == control) {
          ::SetTextColor(dc, Win32Look::clLime);
          ::SetBkColor(dc, Win32Look::clGreen);
          return reinterpret_cast<LRESULT>(green_);
        }
      }
      if (control == image1_) return reinterpret_cast<LRESULT>(green_);
      break;
    }
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(lParam) == memo3_) {
        const HDC dc = reinterpret_cast<HDC>(wParam);
        ::SetTextColor(dc, Win32Look::clWindowText);
        ::SetBkColor(dc, Win32Look::clLime);
        return reinterpret_cast<LRESULT>(lime_);
      }
      break;
    case WM_DPICHANGED: {
      // Both halves of wParam hold the same DPI. It is stored before the move and the new layout;
      // Windows suggests a rectangle that suits it, so the outer size is not worked out again
      // here.
      dpi_ = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      layOut(dpi_);
      return 0;
    }
    case WM_CLOSE:
      // Closing the main window ends the program, whatever else is open.
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      ::KillTimer(window_, IDT_TIMER1);
      ::KillTimer(window_, IDT_TIMER2);
      // Keeps the destructor from destroying the window twice and stops the message loop from
      // using the dead handle.
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Form1View

void Form1Window::setStatusText(const std::string& text) {
  ::SendMessageW(statusBar1_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

bool Form1Window::indicatorShown() const {
  // Also false while a parent of the image is hidden, since IsWindowVisible looks at the whole
  // chain.
  return ::IsWindowVisible(image1_) != FALSE;
}

void Form1Window::showIndicator(bool shown) {
  ::ShowWindow(image1_, shown ? SW_SHOWNA : SW_HIDE);
}

// Setting a timer that is already running restarts its interval and adds no second one.
void Form1Window::startPollTimer() {
  ::SetTimer(window_, IDT_TIMER1, Form1Logic::Timer1Interval, nullptr);
}

void Form1Window::stopPollTimer() {
  ::KillTimer(window_, IDT_TIMER1);
}

void Form1Window::clearList() {
  ::SetWindowTextW(memo3_, L"");
}

void Form1Window::setListFontSize(int points) {
  if (memoPoints_ == points) return;
  // Stored before the fonts are rebuilt, as makeFonts is given the DPI alone and not the size.
  memoPoints_ = points;
  makeFonts(dpi_);
}

// EM_LINELENGTH wants a character's index, not a line number, hence the step through EM_LINEINDEX.
// "ab\r\n" has two lines, the last starting at 4 with length 0: true. An empty control still
// counts one line, so it gives true as well.
bool Form1Window::listEndsWithEmptyLine() const {
  const LRESULT lines = ::SendMessageW(memo3_, EM_GETLINECOUNT, 0, 0);
  const LRESULT start = ::SendMessageW(memo3_, EM_LINEINDEX, static_cast<WPARAM>(lines - 1), 0);
  return ::SendMessageW(memo3_, EM_LINELENGTH, static_cast<WPARAM>(start), 0) == 0;
}

void Form1Window::insertAtListEnd(const std::string& text) {
  // Selecting from the end to the end puts the caret there with nothing selected, so the
  // replacement only inserts.
  const LRESULT end = ::GetWindowTextLengthW(memo3_);
  ::SendMessageW(memo3_, EM_SETSEL, static_cast<WPARAM>(end), end);
  ::SendMessageW(memo3_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(ControlText(text).c_str()));
  ::SendMessageW(memo3_, EM_SCROLLCARET, 0, 0);
}

std::string Form1Window::listText() const {
  // One more for the terminating null, which GetWindowTextW writes but does not count; the resize
  // then cuts the string to what was copied. Line ends come back as CR LF.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(memo3_)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(memo3_, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

// Returns an empty string when the user cancels or the dialog fails.
std::string Form1Window::askSaveFileName(const std::string& fileName, const std::string& filterName) {
  wchar_t chosen[MAX_PATH * 4] = {};
  lstrcpynW(chosen, Widen(fileName).c_str(), MAX_PATH);
  // One entry that lists every file.
  std::wstring filter = Widen(filterName);
  // The filter is a name and a pattern, each ended by a null, with one more null to end the list.
  filter.append(1, L'\0').append(L"*.*").append(2, L'\0');
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window_;
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = chosen;
  dialog.nMaxFile = sizeof chosen / sizeof chosen[0];
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // The common dialogs are loaded when first asked for, not at the start:
  // under Wine they bring the printing system (CUPS) with them, a tenth of
  // the window's memory, for a dialog most runs never open.
  using SaveDialog = BOOL(WINAPI*)(LPOPENFILENAMEW);
  // Looked up at the first call only; later calls reuse the result.
  static const auto getSaveFileName = reinterpret_cast<SaveDialog>(
      reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryW(L"comdlg32.dll"), "GetSaveFileNameW")));
  if (getSaveFileName == nullptr) {
    throw std::runtime_error("Cannot open the save dialog: " + SystemErrorText(::GetLastError()));
  }
  if (!getSaveFileName(&dialog)) return {};
  return Narrow(chosen);
}

std::string Form1Window::writeFile(const std::string& fileName, const std::string& bytes) {
  // Whole or not at all: a write that fails leaves the file that was there.
  const DWORD error = SaveFileWhole(Widen(fileName), bytes);
  // An empty string means success.
  return error == NO_ERROR ? std::string() : SystemErrorText(error);
}

void Form1Window::setHelpFile(const std::string& helpFile) {
  helpFile_ = helpFile;
}

void Form1Window::showHelpContents() {
  // The help file's HTML page beside the program, in the user's browser.
  std::wstring page = Widen(helpFile_);
  // "a.hlp" gives "a.html" in the help folder. With no dot, rfind gives npos and the whole name is
  // kept before ".html".
  const std::size_t dot = page.rfind(L'.');
  page = helpFolder_ + L"\\" + page.substr(0, dot) + L".html";
  // A page that is not there is named as it was looked for, so that the
  // user can tell which file is missing where.
  if (::GetFileAttributesW(page.c_str()) == INVALID_FILE_ATTRIBUTES) {
    throw std::runtime_error("Cannot find the help file " + Narrow(page));
  }
  ::ShellExecuteW(window_, L"open", page.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Form1Window::showAboutBox() {
  // Null until setAboutBox has been called; till then the request does nothing.
  if (aboutBox_ != nullptr) aboutBox_->ShowModal(window_);
}
