#include "Unit1.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <stdexcept>

#include "AppServices.h"
#include "FileSave.h"
#include "MemoLines.h"
#include "Pictures.h"
#include "ReaderConnection.h"
#include "ReaderError.h"
#include "VclLook.h"
#include "about.h"

namespace {

// The application's help file, as the main window sets it.
const QString kHelpFile = QStringLiteral("KestrovaDemo.HLP");

}  // namespace

const QString TForm1::SaveDialog1FileName = QStringLiteral("ds1.txt");
// One entry, "All files", that lists every file.
const QString TForm1::SaveDialog1Filter = QStringLiteral("All files (*)");

TForm1::TForm1(AppServices& app, ReaderConnection& connection, QWidget* parent)
    : QMainWindow(parent), app_(app), connection_(connection) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kestrova"));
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
    app_.help().setHelpFile(kHelpFile);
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

void TForm1::stopPolling() {
  Timer1->stop();
  Image1->hide();
}

void TForm1::FormActivate() {
  app_.help().setHelpFile(kHelpFile);
}

void TForm1::Button1Click() {
  stopPolling();
  connection_.OpenPort();  // a failure ends the handler here
  Memo3->clear();
  connection_.WakeReader();
  Timer1->start();
  setStatusText(connection_.StatusText());
}

void TForm1::Button4Click() {
  connection_.TurnOff();
  stopPolling();
}

void TForm1::SelectPort(int portNumber) {
  stopPolling();
  connection_.SelectPort(portNumber);
  setStatusText(connection_.StatusText());
}

void TForm1::SelectSpeed(int speed) {
  stopPolling();
  connection_.SelectSpeed(speed);
  setStatusText(connection_.StatusText());
}

void TForm1::com11Click() { SelectPort(1); }
void TForm1::com21Click() { SelectPort(2); }
void TForm1::N96001Click() { SelectSpeed(9600); }
void TForm1::N144001Click() { SelectSpeed(14400); }
void TForm1::N192001Click() { SelectSpeed(19200); }

void TForm1::Timer1Timer() {
  QFont font = Memo3->font();
  if (font.pointSize() != 12) {
    font.setPointSize(12);
    Memo3->setFont(font);
  }
  Image1->setHidden(!Image1->isHidden());
  std::optional<std::string> line;
  try {
    line = connection_.Poll();
  } catch (const ReaderLost&) {
    // The device went away: the reader is off and the port closed; stop
    // polling as "Выключить" does, then the error display says why.
    stopPolling();
    throw;
  }
  if (line) {
    AppendMemoLine(Memo3, QString::fromStdString(*line));
  }
  // Behind (replies came faster than one a poll): the older ones too, in
  // order, so that none waits long and none is lost.
  while (const auto more = connection_.CatchUp()) {
    AppendMemoLine(Memo3, QString::fromStdString(*more));
  }
}

void TForm1::SpeedButton2Click() {
  Memo3->clear();
}

void TForm1::SpeedButton3Click() {
  const QString fileName =
      app_.fileDialogs().getSaveFileName(this, SaveDialog1FileName, SaveDialog1Filter);
  if (fileName.isEmpty()) {
    return;
  }
  const QString reason = SaveBytes(fileName, MemoFileBytes(Memo3));
  if (!reason.isEmpty()) {
    throw std::runtime_error(
        QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, reason).toStdString());
  }
}

void TForm1::SpeedButton1Click() {
  app_.help().helpCommand(HelpService::HELP_CONTENTS, 0);
}

void TForm1::SpeedButton4Click() {
  if (!AboutBox && makeAboutBox_) {
    AboutBox = makeAboutBox_();
  }
  if (AboutBox) {
    AboutBox->ShowModal();
  }
}

void TForm1::Timer2Timer() {
  SpeedButton4Click();
}
