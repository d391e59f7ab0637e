/*
 * Keeps the title and help file name, and sends help and errors to replaceable dialog objects. A
 * help command resolves the name to a built-in document before the viewer sees it. A name without
 * a document ends in showError, as a caught exception does.
 */
#include "AppServices.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

AppServices::AppServices()
    : messageBoxes_(std::make_unique<QtMessageBoxes>()),
      fileDialogs_(std::make_unique<QtFileDialogs>()),
      urlOpener_(std::make_unique<DesktopUrlOpener>()) {}

AppServices::~AppServices() = default;

void AppServices::setTitle(const QString& title) {
  title_ = title;
  QGuiApplication::setApplicationDisplayName(title);
}

QString AppServices::helpDocument(const QString& helpFile) {
  // Help files are built into the program as HTML documents under :/help,
  // found by the file's base name, whatever its extension says.
  const QString base = QFileInfo(helpFile).completeBaseName();
  if (base.isEmpty()) {
    return {};
  }
  // Only the last extension is dropped: "guide.v2.hlp" gives ":/help/guide.v2.html".
  const QString document = QStringLiteral(":/help/%1.html").arg(base);
  return QFile::exists(document) ? document : QString();
}

bool AppServices::helpCommand(int command, int /*data*/) {
  if (helpFile_.isEmpty() || command != HELP_CONTENTS) {
    return false;
  }
  const QString document = helpDocument(helpFile_);
  if (document.isEmpty()) {
    showError(QStringLiteral("Cannot find the help file %1").arg(helpFile_));
    return false;
  }
  if (helpViewer_) {
    helpViewer_->showContents(document);
  }
  return true;
}

QString AppServices::errorBoxText(const QString& message) {
  // Compared by character code: "Disk full" becomes "Disk full.", while "Stop!" stays as it is.
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
    return message + QLatin1Char('.');
  }
  return message;
}

void AppServices::showException(const std::exception& error) {
  showError(QString::fromUtf8(error.what()));
}

void AppServices::showError(const QString& message) {
  // The QPointer reads null once the main window is destroyed, so the box then falls back to the
  // active window.
  QWidget* parent = mainWindow_ ? mainWindow_.data() : QApplication::activeWindow();
  messageBoxes_->critical(parent, title_, errorBoxText(message));
}
