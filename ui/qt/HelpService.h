#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "DesktopServices.h"

// The application's help: the help file's name, set by the main window, and
// the help command that opens it at its contents. Help files are built into
// the program as HTML documents.
class HelpService {
 public:
  // Help commands.
  static constexpr int HELP_CONTENTS = 3;

  // `showError` reports a help file name that names no document.
  explicit HelpService(std::function<void(const QString&)> showError);
  ~HelpService();

  const QString& helpFile() const { return helpFile_; }
  void setHelpFile(const QString& helpFile) { helpFile_ = helpFile; }
  // Opens the help file; only HELP_CONTENTS is known. False when there is no
  // help file to open.
  bool helpCommand(int command, int data);
  // Where the help file's document is built into the program, or empty.
  static QString helpDocument(const QString& helpFile);

  void setViewer(std::unique_ptr<HelpViewer> viewer);

 private:
  std::function<void(const QString&)> showError_;
  QString helpFile_;
  std::unique_ptr<HelpViewer> viewer_;
};
