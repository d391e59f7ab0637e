#pragma once

#include <QDialog>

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

// Shows help in one HelpWindow, made when first needed.
class HelpWindowViewer : public HelpViewer {
 public:
  ~HelpWindowViewer() override;
  void showContents(const QString& document) override;

 private:
  HelpWindow* window_ = nullptr;
};
