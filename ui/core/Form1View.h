#pragma once

#include <string>

// What the main window's behaviour asks of a window: one implementation a
// toolkit (Qt on Linux, Win32 on Windows). Texts are UTF-8; the list's text
// uses "\n" between lines, whatever the control keeps inside.
class Form1View {
 public:
  virtual ~Form1View() = default;

  // The status bar's one panel.
  virtual void setStatusText(const std::string& text) = 0;

  // The polling indicator (Image1).
  virtual bool indicatorShown() const = 0;
  virtual void showIndicator(bool shown) = 0;

  // Timer1, the poll every 400 ms.
  virtual void startPollTimer() = 0;
  virtual void stopPollTimer() = 0;

  // The list (Memo3).
  virtual void clearList() = 0;
  virtual void setListFontSize(int points) = 0;
  // True when the list's last line is empty: no text, or text that ends
  // with a line break.
  virtual bool listEndsWithEmptyLine() const = 0;
  // Inserts `text` at the end of the list and puts the caret after it, which
  // brings it into view.
  virtual void insertAtListEnd(const std::string& text) = 0;
  virtual std::string listText() const = 0;

  // The save dialog with its file name and its one filter entry; an empty
  // name when the user cancels.
  virtual std::string askSaveFileName(const std::string& fileName, const std::string& filterName) = 0;
  // Writes the bytes to the file, replacing it; why not, or empty.
  virtual std::string writeFile(const std::string& fileName, const std::string& bytes) = 0;

  // The help file, and its contents page.
  virtual void setHelpFile(const std::string& helpFile) = 0;
  virtual void showHelpContents() = 0;

  // The About box, modal; nothing while it is already open.
  virtual void showAboutBox() = 0;
};
