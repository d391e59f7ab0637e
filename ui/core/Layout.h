#pragma once

// Where each component of the windows sits and how large it is, at 96 dpi,
// in its parent's client coordinates: described once here, placed by the
// Qt view and the Win32 view alike.
struct Bounds {
  int x;
  int y;
  int width;
  int height;
};

namespace Form1Layout {

// The client area below the menu bar; the window is not resizable.
constexpr int ClientWidth = 436;
constexpr int ClientHeight = 333;

constexpr Bounds Button1{8, 88, 75, 33};
constexpr Bounds Button4{8, 128, 75, 33};
constexpr Bounds Memo3{88, 80, 329, 217};
// The headings size to their text; these are their designed sizes.
constexpr Bounds Label1{136, 64, 54, 16};
constexpr Bounds Label2{216, 64, 97, 16};
constexpr Bounds Label3{352, 64, 32, 16};
constexpr Bounds TM{96, 64, 16, 16};
// Below the visible client area; it has never shown anything.
constexpr Bounds StaticText1{240, 400, 4, 4};
constexpr Bounds Panel1{0, 0, ClientWidth, 33};
constexpr Bounds StatusBar1{0, 314, ClientWidth, 19};
constexpr Bounds Image1{32, 56, 17, 17};
// The tool buttons, on Panel1.
constexpr Bounds SpeedButton2{8, 8, 23, 22};
constexpr Bounds SpeedButton3{32, 8, 23, 22};
constexpr Bounds SpeedButton1{72, 8, 23, 22};
constexpr Bounds SpeedButton4{96, 8, 23, 22};

}  // namespace Form1Layout

namespace AboutLayout {

constexpr int ClientWidth = 298;
constexpr int ClientHeight = 228;

constexpr Bounds Panel1{24, 8, 249, 177};
constexpr Bounds OKButton{111, 196, 75, 25};
// On Panel1.
constexpr Bounds ProgramIcon{26, 18, 32, 32};
constexpr Bounds ProductName{82, 10, 89, 24};
constexpr Bounds Version{82, 34, 111, 16};
constexpr Bounds Comments{24, 54, 194, 32};
constexpr Bounds Copyright{2, 94, 239, 16};
// The links size to their text: their places and heights.
constexpr Bounds Label1{27, 118, 97, 16};
constexpr Bounds Label2{28, 140, 144, 16};

}  // namespace AboutLayout
