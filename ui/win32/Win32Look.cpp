/*
 * Scales the 96-dpi design to a monitor's DPI and supplies the fonts, window sizes and panels that
 * go with it. The DPI calls that older systems lack are looked up by name in user32.dll, and each
 * has a fallback. BecomeDpiAware belongs before the first window; after that DpiOf gives the value
 * that the other functions take. A panel keeps its own drawing data and frees it when it is
 * destroyed.
 */
#include "Win32Look.h"

namespace Win32Look {

namespace {

// Calls of Windows 10 and later, looked up so that the program starts on
// older systems (and on Wine versions without them) at 96 dpi.
template <typename Function>
Function User32(const char* name) {
  // Null when this user32.dll has no such function; callers test for it before the call.
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

UINT DpiOf(HWND window) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const GetDpi getDpiForWindow = User32<GetDpi>("GetDpiForWindow");
  // 0 stands for no answer: the call is missing, there is no window, or the handle is not valid.
  // The screen's DPI is used then.
  const UINT dpi = getDpiForWindow != nullptr && window != nullptr ? getDpiForWindow(window) : 0;
  if (dpi != 0) return dpi;
  HDC screen = ::GetDC(nullptr);
  const int logical = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return logical > 0 ? static_cast<UINT>(logical) : 96;
}

HFONT MakeFont(int height, UINT dpi, bool bold, bool underline) {
  LOGFONTW font{};
  // Negative, so that the height is that of the characters without the internal leading: 16 at 120
  // dpi gives -20. The caller owns the font.
  font.lfHeight = -Scale(height, dpi);
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfUnderline = underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // The bitmap font has no Cyrillic on many systems and does not scale:
  // Windows' font mapper takes the nearest (Microsoft Sans Serif, Tahoma).
  lstrcpynW(font.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
  return ::CreateFontIndirectW(&font);
}

void BecomeDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  // If the call is missing or refuses, the older system-wide awareness is tried instead.
  if (const auto set = User32<SetContext>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is (HANDLE)-4.
    if (set(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
  }
  using SetAware = BOOL(WINAPI*)();
  if (const auto set = User32<SetAware>("SetProcessDPIAware")) set();
}

SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi) {
  RECT rect{0, 0, Scale(clientWidth, dpi), Scale(clientHeight, dpi)};
  using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const Adjust adjustForDpi = User32<Adjust>("AdjustWindowRectExForDpi");
  // The rectangle grows outwards from the client area, so its left and top turn negative: {-3,
  // -40, 403, 303} would give 406 by 343. The fallback knows no DPI and takes the frame's size
  // from the system's metrics.
  if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, menu ? TRUE : FALSE, exStyle, dpi)) {
    ::AdjustWindowRectEx(&rect, style, menu ? TRUE : FALSE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void Place(HWND child, const Bounds& at, UINT dpi) {
  ::SetWindowPos(child, nullptr, Scale(at.x, dpi), Scale(at.y, dpi), Scale(at.width, dpi), Scale(at.height, dpi),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace Win32Look

namespace Win32Look {

namespace {

// Made in CreatePanel, kept in the panel's user data and deleted with its brush in WM_NCDESTROY.
struct PanelLook {
  UINT edge;
  HBRUSH background;
};

LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  // Still null during WM_NCCREATE and anything before it, so the cases that use it check first.
  auto* look = reinterpret_cast<PanelLook*>(::GetWindowLongPtrW(panel, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      ::SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY:
      if (look != nullptr) {
        ::DeleteObject(look->background);
        // WM_NCDESTROY is the last message a window gets, so nothing draws with the brush after
        // this.
        delete look;
        ::SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
      }
      break;
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_SETCURSOR:
      // A cursor message names the window under the pointer: one for a child goes up to the
      // parent, one for the panel itself gets the default handling.
      if (message != WM_SETCURSOR || reinterpret_cast<HWND>(wParam) != panel) {
        // The parent's answer is handed back, as the colour messages return the brush the control
        // is to paint with.
        return ::SendMessageW(::GetParent(panel), message, wParam, lParam);
      }
      break;
    case WM_ERASEBKGND:
      if (look != nullptr) {
        RECT rect;
        ::GetClientRect(panel, &rect);
        ::FillRect(reinterpret_cast<HDC>(wParam), &rect, look->background);
        ::DrawEdge(reinterpret_cast<HDC>(wParam), &rect, look->edge, BF_RECT);
        // Tells Windows that the background is done.
        return 1;
      }
      break;
    default:
      break;
  }
  return ::DefWindowProcW(panel, message, wParam, lParam);
}

}  // namespace

HWND CreatePanel(HWND parent, int id, UINT edge, COLORREF background) {
  // The static's initialiser registers the class once, at the first panel.
  static const ATOM panelClass = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"KestrovaPanel";
    return ::RegisterClassExW(&wc);
  }();
  (void)panelClass;
  auto* look = new PanelLook{edge, ::CreateSolidBrush(background)};
  // Created with no size; Place gives it one. WS_EX_CONTROLPARENT lets the Tab key reach the
  // controls inside.
  return ::CreateWindowExW(WS_EX_CONTROLPARENT, L"KestrovaPanel", L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
                           0, 0, 0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           ::GetModuleHandleW(nullptr), look);
}

}  // namespace Win32Look
