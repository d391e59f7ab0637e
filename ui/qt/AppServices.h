#pragma once

#include <QPointer>
#include <QWidget>
#include <QString>
#include <memory>
#include <string>
#include <utility>

#include "DesktopServices.h"
#include "Guard.h"
#include "HelpService.h"

// The application object's services the windows rely on: the title, the
// error display, the desktop dialogs, and the help (a service of its own).
//
// Every event handler runs through guard(): whatever it throws is shown by
// the error display and the handler ends there; no exception reaches Qt.
class AppServices {
 public:
  AppServices();
  ~AppServices();

  const QString& title() const { return title_; }
  void setTitle(const QString& title);

  // The help file and help command; a help file name that names no
  // document is reported through the error display.
  HelpService& help() { return help_; }

  // The error display: a modal error box titled with the application title,
  // showing the message as ErrorBoxText makes it.
  void showError(const QString& message);
  // A message as the error box shows it: a "." is added when the message is
  // not empty and its last character sorts above ".".
  static QString errorBoxText(const QString& message);

  template <typename Handler>
  void guard(Handler&& handler) noexcept {
    Guarded(std::forward<Handler>(handler),
            [this](const std::string& boxText) { showErrorBox(QString::fromStdString(boxText)); });
  }

  // The window the error box belongs to; the active window when none.
  void setMainWindow(QWidget* window) { mainWindow_ = window; }

  MessageBoxes& messageBoxes() { return *messageBoxes_; }
  FileDialogs& fileDialogs() { return *fileDialogs_; }
  UrlOpener& urlOpener() { return *urlOpener_; }

  void setMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { messageBoxes_ = std::move(boxes); }
  void setFileDialogs(std::unique_ptr<FileDialogs> dialogs) { fileDialogs_ = std::move(dialogs); }
  void setUrlOpener(std::unique_ptr<UrlOpener> opener) { urlOpener_ = std::move(opener); }

 private:
  void showErrorBox(const QString& boxText);

  QString title_;
  QPointer<QWidget> mainWindow_;
  std::unique_ptr<MessageBoxes> messageBoxes_;
  std::unique_ptr<FileDialogs> fileDialogs_;
  std::unique_ptr<UrlOpener> urlOpener_;
  HelpService help_;
};
