#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Form1Logic.h"
#include "Form1View.h"
#include "Layout.h"

class AboutBox;
class ReaderConnection;

// kestrova.exe's main window: a Win32 view over Form1Logic. Components are
// children with the identifiers of Form1Ids.h, laid out at their designed
// 96-dpi places scaled to the monitor's DPI.
class Form1Window : private Form1View {
 public:
  Form1Window(ReaderConnection& connection, std::wstring helpFolder);
  ~Form1Window() override;
  Form1Window(const Form1Window&) = delete;
  Form1Window& operator=(const Form1Window&) = delete;

  // Creates the window, centred on the desktop, and shows it.
  bool Create(int show);
  HWND handle() const { return window_; }
  HACCEL accelerators() const { return accelerators_; }
  void setAboutBox(AboutBox* box) { aboutBox_ = box; }

  // The error display: a modal error box titled with the application title.
  void ShowError(const std::string& text);

 private:
  struct Placed {
    HWND control;
    Bounds at;
  };

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  template <typename Handler>
  void run(Handler handler);
  void command(int id);

  // Components (Form1Components.cpp).
  void createComponents();
  HWND add(const wchar_t* className, const wchar_t* text, DWORD style, int id, const Bounds& at,
           HWND parent = nullptr, DWORD exStyle = 0);
  void createMenu();
  void createToolTips();
  void layOut(UINT dpi);
  void makeFonts(UINT dpi);
  void freeFonts();

  // Form1View
  void setStatusText(const std::string& text) override;
  bool indicatorShown() const override;
  void showIndicator(bool shown) override;
  void startPollTimer() override;
  void stopPollTimer() override;
  void clearList() override;
  void setListFontSize(int points) override;
  bool listEndsWithEmptyLine() const override;
  void insertAtListEnd(const std::string& text) override;
  std::string listText() const override;
  std::string askSaveFileName(const std::string& fileName, const std::string& filterName) override;
  std::string writeFile(const std::string& fileName, const std::string& bytes) override;
  void setHelpFile(const std::string& helpFile) override;
  void showHelpContents() override;
  void showAboutBox() override;

  Form1Logic logic_;
  std::wstring helpFolder_;
  std::string helpFile_;
  AboutBox* aboutBox_ = nullptr;
  HWND window_ = nullptr;
  HWND panel1_ = nullptr;
  HWND memo3_ = nullptr;
  HWND image1_ = nullptr;
  HWND statusBar1_ = nullptr;
  HWND toolTips_ = nullptr;
  std::vector<HWND> headings_;
  std::vector<Placed> placed_;
  HACCEL accelerators_ = nullptr;
  HBRUSH green_ = nullptr;
  HBRUSH lime_ = nullptr;
  HFONT formFont_ = nullptr;
  HFONT headingFont_ = nullptr;
  HFONT memoFont_ = nullptr;
  int memoPoints_ = 0;  // the list's font in points; 0 while at its designed height
  UINT dpi_ = 96;
};
