/*
 * Shows built-in help documents in one window, created at the first request and reused while it
 * lives.
 */
#include "HelpWindow.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "Pictures.h"

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Kestrova Help"));
  setWindowIcon(Pictures::ProgramIcon());
  Browser = new QTextBrowser(this);
  Browser->setObjectName(QStringLiteral("Browser"));
  Browser->setOpenExternalLinks(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Browser);
  resize(560, 480);
}

void HelpWindow::ShowContents(const QString& document) {
  // The document path starts with ":/", so the prefix makes it a "qrc:/" URL.
  Browser->setSource(QUrl(QStringLiteral("qrc") + document));
  Browser->scrollToAnchor(QStringLiteral("contents"));
  show();
  raise();
  activateWindow();
}

HelpWindowViewer::~HelpWindowViewer() {
  // If the main window has already deleted its child, the QPointer is null and this does nothing.
  delete window_;
}

void HelpWindowViewer::showContents(const QString& document) {
  if (!window_) {
    window_ = new HelpWindow(mainWindow_);
    // A window of its own beside the main window, not a dialog over it.
    window_->setWindowFlags(Qt::Window);
  }
  window_->ShowContents(document);
}
