/*
 * Turns a help file name into a built-in HTML document and has the viewer show it; a name without
 * a document goes to the error callback.
 */
#include "HelpService.h"

#include <QFile>
#include <QFileInfo>

HelpService::HelpService(std::function<void(const QString&)> showError) : showError_(std::move(showError)) {}

HelpService::~HelpService() = default;

void HelpService::setViewer(std::unique_ptr<HelpViewer> viewer) {
  viewer_ = std::move(viewer);
}

QString HelpService::helpDocument(const QString& helpFile) {
  // Found by the file's base name under :/help, whatever its extension says.
  const QString base = QFileInfo(helpFile).completeBaseName();
  if (base.isEmpty()) {
    return {};
  }
  // Only the last extension is dropped: "a.b.hlp" gives ":/help/a.b.html".
  const QString document = QStringLiteral(":/help/%1.html").arg(base);
  return QFile::exists(document) ? document : QString();
}

bool HelpService::helpCommand(int command, int /*data*/) {
  if (helpFile_.isEmpty() || command != HELP_CONTENTS) {
    return false;
  }
  const QString document = helpDocument(helpFile_);
  if (document.isEmpty()) {
    showError_(QStringLiteral("Cannot find the help file %1").arg(helpFile_));
    return false;
  }
  // Without a viewer nothing is shown, yet the result is still true.
  if (viewer_) {
    viewer_->showContents(document);
  }
  return true;
}
