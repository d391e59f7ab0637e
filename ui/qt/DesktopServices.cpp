#include "DesktopServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

void QtMessageBoxes::critical(QWidget* parent, const QString& caption, const QString& text) {
  QMessageBox::critical(parent, caption, text, QMessageBox::Ok);
}

QString QtFileDialogs::getSaveFileName(QWidget* parent, const QString& fileName,
                                       const QString& filter) {
  // An existing file is replaced without asking, as the program always did;
  // the save itself never leaves a half-written file behind.
  return QFileDialog::getSaveFileName(parent, QString(), fileName, filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

void DesktopUrlOpener::open(const QUrl& url) {
  QDesktopServices::openUrl(url);
}
