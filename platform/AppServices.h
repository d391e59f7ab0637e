#pragma once

#include <QPointer>
#include <QWidget>
#include <QString>
#include <exception>
#include <memory>
#include <utility>

#include "DesktopServices.h"


// The application object's services the windows rely on: the title, the
// error display, the help file and help command, and the desktop dialogs.
//
// Every event handler runs through guard(): whatever it throws is shown by
// the error display and the handler ends there; no exception reaches Qt.
class AppServices {
 public:
  // Help commands.
  static constexpr int HELP_CONTENTS = 3;

  AppServices();
  ~AppServices();

  const QString& title() const { return title_; }
  void setTitle(const QString& title);

  const QString& helpFile() const { return helpFile_; }
  void setHelpFile(const QString& helpFile) { helpFile_ = helpFile; }
  // Opens the help file; only HELP_CONTENTS is known. False when there is no
  // help file to open; a help file name that names no document is reported
  // through the error display.
  bool helpCommand(int command, int data);
  // Where the help file's document is built into the program, or empty.
  static QString helpDocument(const QString& helpFile);

  // The error display: a modal error box titled with the application title.
  void showException(const std::exception& error);
  void showError(const QString& message);
  // A message as the error box shows it: a "." is added when the message is
  // not empty and its last character sorts above ".".
  static QString errorBoxText(const QString& message);

  template <typename Handler>
  void guard(Handler&& handler) noexcept {
    try {
      std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
      showException(error);
    } catch (...) {
      showError(QStringLiteral("Unknown error"));
    }
  }

  // The window the error box belongs to; the active window when none.
  void setMainWindow(QWidget* window) { mainWindow_ = window; }

  MessageBoxes& messageBoxes() { return *messageBoxes_; }
  FileDialogs& fileDialogs() { return *fileDialogs_; }
  UrlOpener& urlOpener() { return *urlOpener_; }

  void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { messageBoxes_ = std::move(boxes); }
  void setFileDialogs(std::unique_ptr<FileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }
  void setUrlOpener(std::unique_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }
  void setHelpViewer(std::unique_ptr<HelpViewer> viewer) { helpViewer_ = std::move(viewer); }

 private:
  QString title_;
  QString helpFile_;
  QPointer<QWidget> mainWindow_;
  std::unique_ptr<MessageBoxes> messageBoxes_;
  std::unique_ptr<FileDialogs> fileDialogs_;
  std::unique_ptr<UrlOpener> urlOpener_;
  std::unique_ptr<HelpViewer> helpViewer_;
};
