#pragma once

#include <QMainWindow>
#include <functional>

#include "Form1Logic.h"
#include "Form1View.h"

class AppServices;
class ReaderConnection;
class TAboutBox;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolButton;

// The main window: the list of keys read, the buttons that switch the
// reader on and off, the toolbar, the Port, Speed and Справка menus, the
// polling indicator and the status bar.
//
// What it does is Form1Logic's; this is its Qt view. Components carry
// their names as objectName, so tests find them there.
class TForm1 : public QMainWindow, private Form1View {
  Q_OBJECT

 public:
  TForm1(AppServices& app, ReaderConnection& connection, QWidget* parent = nullptr);
  ~TForm1() override;

  // The About box the toolbar, the menu and Timer2 show: made the first time
  // it is shown, so that it costs the start nothing.
  void setAboutBox(std::function<TAboutBox*()> make) { makeAboutBox_ = std::move(make); }
  void setAboutBox(TAboutBox* aboutBox) { AboutBox = aboutBox; }

  // The status bar's one panel.
  QString statusPanelText() const;

  // The save dialog's file name and filter.
  static const QString SaveDialog1FileName;
  static const QString SaveDialog1Filter;

  // Handlers, named after their component and event.
  void Button1Click() { logic_.Button1Click(); }
  void Button4Click() { logic_.Button4Click(); }
  void SpeedButton2Click() { logic_.SpeedButton2Click(); }
  void SpeedButton1Click() { logic_.SpeedButton1Click(); }
  void Timer1Timer() { logic_.Timer1Timer(); }
  void SpeedButton3Click() { logic_.SpeedButton3Click(); }
  void N96001Click() { logic_.N96001Click(); }
  void com11Click() { logic_.com11Click(); }
  void com21Click() { logic_.com21Click(); }
  void N144001Click() { logic_.N144001Click(); }
  void N192001Click() { logic_.N192001Click(); }
  void SpeedButton4Click() { logic_.SpeedButton4Click(); }
  void Timer2Timer() { logic_.Timer2Timer(); }
  void FormActivate() { logic_.FormActivate(); }

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Components, in the order the window declares them. Tests find them
  // by their objectName.
  QPushButton* Button1 = nullptr;
  QPushButton* Button4 = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* StaticText1 = nullptr;
  QFrame* Panel1 = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QTimer* Timer1 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  QLabel* Image1 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QMenu* port1 = nullptr;
  QMenu* speed1 = nullptr;
  QAction* com11 = nullptr;
  QAction* com21 = nullptr;
  QAction* N96001 = nullptr;
  QLabel* TM = nullptr;
  QAction* N144001 = nullptr;
  QAction* N192001 = nullptr;
  QToolButton* SpeedButton4 = nullptr;
  QTimer* Timer2 = nullptr;
  QMenu* N1 = nullptr;
  QAction* N2 = nullptr;
  QAction* F11 = nullptr;

  void createComponents();
  void createButtonsAndList(QWidget* client);
  void createHeadings(QWidget* client);
  void createBars(QWidget* client);
  void createTimersAndIndicator(QWidget* client);
  void createMenu();
  void connectHandlers();
  template <typename Sender, typename Signal>
  void bind(Sender* sender, Signal signal, void (TForm1::*handler)());

  // Form1View: what the behaviour shows, on Qt's widgets.
  void setStatusText(const std::string& text) override;
  bool indicatorShown() const override;
  void showIndicator(bool shown) override;
  void startPollTimer() override;
  void stopPollTimer() override;
  void clearList() override;
  void setListFontSize(int points) override;
  bool listEndsWithEmptyLine() const override;
  void insertAtListEnd(const std::string& text) override;
  std::string listText() const override;
  std::string askSaveFileName(const std::string& fileName, const std::string& filterName) override;
  std::string writeFile(const std::string& fileName, const std::string& bytes) override;
  void setHelpFile(const std::string& helpFile) override;
  void showHelpContents() override;
  void showAboutBox() override;

  AppServices& app_;
  Form1Logic logic_;
  TAboutBox* AboutBox = nullptr;
  std::function<TAboutBox*()> makeAboutBox_;
  QLabel* statusPanel_ = nullptr;
  bool placed_ = false;
};
