/*
 * Keeps the application title and shows errors in a modal box. Plain messages pass through
 * errorBoxText first, while guard() hands its text straight to showErrorBox.
 */
#include "AppServices.h"

#include <QApplication>

#include "ListText.h"

AppServices::AppServices()
    : messageBoxes_(std::make_unique<QtMessageBoxes>()),
      fileDialogs_(std::make_unique<QtFileDialogs>()),
      urlOpener_(std::make_unique<DesktopUrlOpener>()),
      help_([this](const QString& message) { showError(message); }) {}

AppServices::~AppServices() = default;

void AppServices::setTitle(const QString& title) {
  title_ = title;
  QGuiApplication::setApplicationDisplayName(title);
}

QString AppServices::errorBoxText(const QString& message) {
  return QString::fromStdString(ErrorBoxText(message.toStdString()));
}

void AppServices::showError(const QString& message) {
  showErrorBox(errorBoxText(message));
}

void AppServices::showErrorBox(const QString& boxText) {
  // The QPointer turns null once the main window is destroyed, so a late error falls back to the
  // active window.
  QWidget* parent = mainWindow_ ? mainWindow_.data() : QApplication::activeWindow();
  messageBoxes_->critical(parent, title_, boxText);
}
