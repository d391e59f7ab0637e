#pragma once

#include <QDialog>
#include <QPointer>

#include "DesktopServices.h"

class QTextBrowser;

// The help window: a built-in help document, opened at its contents.
class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);
  void ShowContents(const QString& document);

  QTextBrowser* Browser = nullptr;
};

// Shows help in one HelpWindow, made when first needed. The window belongs
// to the main window: it closes with it and never keeps the program alive.
class HelpWindowViewer : public HelpViewer {
 public:
  explicit HelpWindowViewer(QWidget* mainWindow) : mainWindow_(mainWindow) {}
  ~HelpWindowViewer() override;
  void showContents(const QString& document) override;

 private:
  QPointer<QWidget> mainWindow_;
  QPointer<HelpWindow> window_;
};
