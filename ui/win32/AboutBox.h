#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Layout.h"

// kestrova.exe's About box: the program's name, version and what it reads,
// and the author's two links, opened by the shell. Made once, hidden;
// shown modally over its owner.
class AboutBox {
 public:
  AboutBox();
  ~AboutBox();
  AboutBox(const AboutBox&) = delete;
  AboutBox& operator=(const AboutBox&) = delete;

  // Shows the box modally over `owner` until "OK", Enter, Escape or its
  // close box; nothing while it is already open. Nests with other modal
  // windows over the same owner: the owner is disabled while any of them
  // is open, and enabled again by the last to close.
  void ShowModal(HWND owner);

  static constexpr const wchar_t* AuthorMail = L"kestrova@example.org";
  static constexpr const wchar_t* AuthorWebPage = L"https://www.example.org/kestrova/";
  static constexpr const wchar_t* CopyrightLine = L"Copyright © The Kestrova authors";

 private:
  struct Placed {
    HWND control;
    Bounds at;
  };
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void create(HWND owner);
  HWND add(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, const Bounds& at);
  void layOut(UINT dpi);
  void openLink(int id);

  HWND window_ = nullptr;
  HWND panel1_ = nullptr;
  std::vector<Placed> placed_;
  HFONT font_ = nullptr, panelFont_ = nullptr, productFont_ = nullptr, linkFont_ = nullptr;
  HBRUSH silver_ = nullptr;
  HBRUSH face_ = nullptr;
  bool open_ = false;
};
