#include "Unit1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "AppServices.h"
#include "FileSave.h"
#include "MemoLines.h"
#include "Pictures.h"
#include "ReaderConnection.h"
#include "VclLook.h"
#include "about.h"

const QString TForm1::SaveDialog1FileName = QString::fromLatin1(Form1Logic::SaveDialog1FileName);
// One entry, "All files", that lists every file.
const QString TForm1::SaveDialog1Filter = QString::fromLatin1(Form1Logic::SaveDialog1FilterName) + " (*)";

TForm1::TForm1(AppServices& app, ReaderConnection& connection, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      // The saved file is in the system's 8-bit encoding.
      logic_(*this, connection, [](const std::string& text) {
        return QString::fromStdString(text).toLocal8Bit().toStdString();
      }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(Form1Logic::Caption));
  setWindowIcon(Pictures::ProgramIcon());
  setFont(VclLook::Font(11));
  VclLook::SetColor(this, QPalette::Window, VclLook::clGreen);

  createComponents();
  createMenu();
  connectHandlers();
  // The connection starts with no port open (its port handle invalid).
}

TForm1::~TForm1() = default;

bool TForm1::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate) {
    app_.guard([this] { FormActivate(); });
  }
  return QMainWindow::event(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
  QMainWindow::closeEvent(event);
  // Closing the main window ends the program, whatever other window is open.
  QCoreApplication::quit();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!placed_) {
    placed_ = true;
    // The help file as FormActivate sets it, already at the first show: a
    // window that is never activated (a bare X server, no window manager,
    // until a click) would otherwise have F1 and the Help button do nothing.
    app_.guard([this] { FormActivate(); });
    // At the centre of the desktop.
    if (const QScreen* screen = this->screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
}

QString TForm1::statusPanelText() const {
  return statusPanel_->text();
}

void TForm1::setStatusText(const std::string& text) {
  statusPanel_->setText(QString::fromStdString(text));
}

bool TForm1::indicatorShown() const {
  return !Image1->isHidden();
}

void TForm1::showIndicator(bool shown) {
  Image1->setHidden(!shown);
}

void TForm1::startPollTimer() {
  Timer1->start();
}

void TForm1::stopPollTimer() {
  Timer1->stop();
}

void TForm1::clearList() {
  Memo3->clear();
}

void TForm1::setListFontSize(int points) {
  QFont font = Memo3->font();
  if (font.pointSize() != points) {
    font.setPointSize(points);
    Memo3->setFont(font);
  }
}

bool TForm1::listEndsWithEmptyLine() const {
  return MemoEndsWithEmptyLine(Memo3);
}

void TForm1::insertAtListEnd(const std::string& text) {
  InsertAtMemoEnd(Memo3, QString::fromStdString(text));
}

std::string TForm1::listText() const {
  return Memo3->toPlainText().toStdString();
}

std::string TForm1::askSaveFileName(const std::string& fileName, const std::string& filterName) {
  return app_.fileDialogs()
      .getSaveFileName(this, QString::fromStdString(fileName), QString::fromStdString(filterName) + " (*)")
      .toStdString();
}

std::string TForm1::writeFile(const std::string& fileName, const std::string& bytes) {
  return SaveBytes(QString::fromStdString(fileName), QByteArray::fromStdString(bytes)).toStdString();
}

void TForm1::setHelpFile(const std::string& helpFile) {
  app_.help().setHelpFile(QString::fromStdString(helpFile));
}

void TForm1::showHelpContents() {
  app_.help().helpCommand(HelpService::HELP_CONTENTS, 0);
}

void TForm1::showAboutBox() {
  if (!AboutBox && makeAboutBox_) {
    AboutBox = makeAboutBox_();
  }
  if (AboutBox) {
    AboutBox->ShowModal();
  }
}
