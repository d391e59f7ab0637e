#pragma once

#include <QDialog>

class AppServices;
class LinkLabel;
class QFrame;
class QLabel;
class QPushButton;

// The About box: the program's name, version and what it reads, and two
// links to its author, by mail and on the web.
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(AppServices& app, QWidget* parent = nullptr);

  // Shows the box modally; does nothing while it is already open.
  void ShowModal();

  // The box's settings: the author's addresses and the copyright line.
  static const QString AuthorMail;
  static const QString AuthorWebPage;
  static const QString CopyrightLine;

  void Label1Click();
  void Label2Click();

 private:
  // Components; tests find them by their objectName.
  QFrame* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;
  LinkLabel* Label1 = nullptr;
  LinkLabel* Label2 = nullptr;

  void createComponents();
  void connectHandlers();

  AppServices& app_;
};
