#pragma once
// The look of kestrova.exe's windows: the palette's colours, "MS Sans
// Serif" at a height in pixels at 96 dpi, and the scaling of the designed
// 96-dpi layout to a monitor's DPI.
#include <windows.h>

#include "Layout.h"

namespace Win32Look {

constexpr COLORREF clGreen = RGB(0, 128, 0);
constexpr COLORREF clLime = RGB(0, 255, 0);
constexpr COLORREF clBlue = RGB(0, 0, 255);
constexpr COLORREF clSilver = RGB(192, 192, 192);
constexpr COLORREF clWindowText = RGB(0, 0, 0);

// The window's DPI (96 when the system cannot say, as before Windows 10).
UINT DpiOf(HWND window);
// A length of the 96-dpi design at `dpi`.
inline int Scale(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), 96); }

// "MS Sans Serif", or the nearest font Windows has: `height` pixels at 96
// dpi (the cell's character height, as a negative LOGFONT height gives).
HFONT MakeFont(int height, UINT dpi, bool bold = false, bool underline = false);

// Makes the process per-monitor DPI aware where Windows can be (Windows 10
// 1703 and later); the manifest asks the same of older systems.
void BecomeDpiAware();

// A window's outer size for a client size, menu included, at `dpi`.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, bool menu, UINT dpi);

// Places a child at its designed position and size.
void Place(HWND child, const Bounds& at, UINT dpi);

}  // namespace Win32Look

namespace Win32Look {

// A panel: a bevelled child window (DrawEdge's `edge`, e.g. BDR_RAISEDINNER)
// that hands its children's notifications and colour questions to its own
// parent, so that the window that owns the panel handles them all.
HWND CreatePanel(HWND parent, int id, UINT edge, COLORREF background);

}  // namespace Win32Look
