// The main window's components, menu and handler bindings, built as the
// window declares them. The handlers themselves are in Unit1.cpp.
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "AppServices.h"
#include "Pictures.h"
#include "Unit1.h"
#include "VclLook.h"

namespace {

using VclLook::Place;

// Makes a bold lime label. The font is set before adjustSize, which measures the text in the
// current font; the other way round the label would keep a size meant for the default font.
QLabel* Heading(QWidget* parent, const char* name, const QString& text, const Bounds& at) {
  auto* label = Place(new QLabel(text, parent), name, at);
  label->setFont(VclLook::Font(15, true));
  VclLook::SetColor(label, QPalette::WindowText, VclLook::clLime);
  label->adjustSize();  // labels size to their text
  return label;
}

// NoFocus keeps the button out of the Tab order and leaves the keyboard focus where it was on a
// click. An empty hint, as SpeedButton4 has, shows no tooltip.
QToolButton* ToolButton(QWidget* parent, const char* name, const Bounds& at, const QIcon& icon,
                        const QString& hint) {
  auto* button = Place(new QToolButton(parent), name, at);
  button->setIcon(icon);
  button->setIconSize(QSize(16, 16));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// The components in the order the window declares them: the buttons and
// the list, the headings, the toolbar and the status bar, then the timers
// and the indicator.
void TForm1::createComponents() {
  // The fixed size here sets the window's size too: with SetFixedSize on the layout below, the
  // window follows the size hint made up of this widget and the menu bar.
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("ClientArea"));
  client->setFixedSize(Form1Layout::ClientWidth, Form1Layout::ClientHeight);
  setCentralWidget(client);

  // Later siblings stack above earlier ones, so this order also decides which widget covers which
  // where bounds overlap.
  createButtonsAndList(client);
  createHeadings(client);
  createBars(client);
  createTimersAndIndicator(client);

  // Needs the three widgets from createButtonsAndList. The window is not shown yet, so Qt
  // remembers the focus request and honours it once the window is active.
  setTabOrder(Button1, Button4);
  setTabOrder(Button4, Memo3);
  Button1->setFocus();

  // Nothing can resize the window.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm1::createButtonsAndList(QWidget* client) {
  Button1 = Place(new QPushButton(QStringLiteral("Включить"), client), "Button1", Form1Layout::Button1);
  Button4 = Place(new QPushButton(QStringLiteral("Выключить"), client), "Button4", Form1Layout::Button4);

  Memo3 = Place(new QPlainTextEdit(client), "Memo3", Form1Layout::Memo3);
  Memo3->setFont(VclLook::Font(16, true));
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo3->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A text edit paints its background with Base, not with Window as the panel and the bars do.
  VclLook::SetColor(Memo3, QPalette::Base, VclLook::clLime);
  VclLook::SetColor(Memo3, QPalette::Text, VclLook::clWindowText);
}

void TForm1::createHeadings(QWidget* client) {
  Label1 = Heading(client, "Label1", QStringLiteral("Тип DS"), Form1Layout::Label1);
  Label2 = Heading(client, "Label2", QStringLiteral("Serial number"), Form1Layout::Label2);
  Label3 = Heading(client, "Label3", QStringLiteral("CRC"), Form1Layout::Label3);
  StaticText1 = Place(new QLabel(client), "StaticText1", Form1Layout::StaticText1);
}

void TForm1::createBars(QWidget* client) {
  Panel1 = Place(new QFrame(client), "Panel1", Form1Layout::Panel1);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  VclLook::SetColor(Panel1, QPalette::Window, VclLook::clBtnFace());

  // Placed by hand in the client area rather than passed to setStatusBar, so it takes its space
  // from ClientHeight. QMainWindow does not know it: calling statusBar() would create a second,
  // empty one.
  StatusBar1 = Place(new QStatusBar(client), "StatusBar1", Form1Layout::StatusBar1);
  StatusBar1->setSizeGripEnabled(false);
  VclLook::SetColor(StatusBar1, QPalette::Window, VclLook::clBtnFace());
  statusPanel_ = new QLabel(StatusBar1);
  statusPanel_->setObjectName(QStringLiteral("StatusPanel0"));
  // Stretch 1 gives the label the bar's spare width. setStatusText writes to this label; a
  // temporary showMessage would hide it.
  StatusBar1->addWidget(statusPanel_, 1);

  SpeedButton2 = ToolButton(Panel1, "SpeedButton2", Form1Layout::SpeedButton2, Pictures::CutGlyph(), QStringLiteral("Cut window"));
  SpeedButton3 = ToolButton(Panel1, "SpeedButton3", Form1Layout::SpeedButton3, Pictures::SaveGlyph(), QStringLiteral("Save window"));
  SpeedButton1 = ToolButton(Panel1, "SpeedButton1", Form1Layout::SpeedButton1, Pictures::HelpGlyph(), QStringLiteral("Help"));
  SpeedButton4 = ToolButton(Panel1, "SpeedButton4", Form1Layout::SpeedButton4, Pictures::AboutGlyph(), QString());
}

void TForm1::createTimersAndIndicator(QWidget* client) {
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(Form1Logic::Timer1Interval);

  Image1 = Place(new QLabel(client), "Image1", Form1Layout::Image1);
  Image1->setPixmap(Pictures::Indicator());
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Hidden explicitly, so that showing the window does not reveal it. indicatorShown reads this
  // state through isHidden, which is right even before the window is shown.
  Image1->hide();

  TM = Heading(client, "TM", QStringLiteral("№"), Form1Layout::TM);
  VclLook::SetColor(TM, QPalette::Window, VclLook::clGreen);

  Timer2 = new QTimer(this);
  Timer2->setObjectName(QStringLiteral("Timer2"));
  Timer2->setInterval(Form1Logic::Timer2Interval);
  // Started before connectHandlers binds its timeout, which loses nothing: a timer fires from the
  // event loop, and none runs during construction. Timer1 stays idle until startPollTimer.
  Timer2->start();
}

void TForm1::createMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  VclLook::SetColor(MainMenu1, QPalette::Window, VclLook::clBtnFace());
  const auto item = [](QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
  };

  port1 = MainMenu1->addMenu(QStringLiteral("Port"));
  port1->setObjectName(QStringLiteral("port1"));
  com11 = item(port1, "com11", QStringLiteral("COM1"));
  com21 = item(port1, "com21", QStringLiteral("COM2"));

  speed1 = MainMenu1->addMenu(QStringLiteral("Speed"));
  speed1->setObjectName(QStringLiteral("speed1"));
  N96001 = item(speed1, "N96001", QStringLiteral("9600"));
  N144001 = item(speed1, "N144001", QStringLiteral("14400"));
  N192001 = item(speed1, "N192001", QStringLiteral("19200"));

  N1 = MainMenu1->addMenu(QStringLiteral("Справка"));
  N1->setObjectName(QStringLiteral("N1"));
  N2 = item(N1, "N2", QStringLiteral("О программе"));
  F11 = item(N1, "F11", QStringLiteral("Вызов справки "));
  F11->setShortcut(QKeySequence(Qt::Key_F1));
  // F1 works while this window is the active one, not from another top-level window such as the
  // help window.
  F11->setShortcutContext(Qt::WindowShortcut);
}

template <typename Sender, typename Signal>
void TForm1::bind(Sender* sender, Signal signal, void (TForm1::*handler)()) {
  // The lambda takes no arguments, so Qt drops those a signal carries, such as the bool of
  // clicked, and one template serves buttons, timers and actions. Passing this as context ends the
  // connection with the window. Being defined here and not in the header, bind can be used only in
  // this file.
  connect(sender, signal, this, [this, handler] { app_.guard([this, handler] { (this->*handler)(); }); });
}

// Every event of the window reaches its handler here, through the guard
// that hands whatever a handler throws to the error display.
void TForm1::connectHandlers() {
  // createComponents and createMenu must have run: connecting a null sender only prints a warning
  // and leaves the event without a handler.
  bind(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  bind(Button4, &QPushButton::clicked, &TForm1::Button4Click);
  bind(SpeedButton2, &QToolButton::clicked, &TForm1::SpeedButton2Click);
  bind(SpeedButton3, &QToolButton::clicked, &TForm1::SpeedButton3Click);
  bind(SpeedButton1, &QToolButton::clicked, &TForm1::SpeedButton1Click);
  bind(SpeedButton4, &QToolButton::clicked, &TForm1::SpeedButton4Click);
  bind(Timer1, &QTimer::timeout, &TForm1::Timer1Timer);
  bind(Timer2, &QTimer::timeout, &TForm1::Timer2Timer);
  bind(com11, &QAction::triggered, &TForm1::com11Click);
  bind(com21, &QAction::triggered, &TForm1::com21Click);
  bind(N96001, &QAction::triggered, &TForm1::N96001Click);
  bind(N144001, &QAction::triggered, &TForm1::N144001Click);
  bind(N192001, &QAction::triggered, &TForm1::N192001Click);
  // The help menu shares the toolbar's handlers: N2 acts as SpeedButton4, and F11, with its F1
  // shortcut, as SpeedButton1.
  bind(N2, &QAction::triggered, &TForm1::SpeedButton4Click);
  bind(F11, &QAction::triggered, &TForm1::SpeedButton1Click);
}

