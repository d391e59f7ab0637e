#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The few things the program asks of the desktop, each behind an interface
// so that tests can answer in the user's place and see what was asked.

// Shows an error: a modal box with an error icon and an OK button.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void critical(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// Asks for the name of a file to save to; empty when the user cancels.
class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual QString getSaveFileName(QWidget* parent, const QString& fileName,
                                  const QString& filter) = 0;
};

// Hands a mail or web address to the desktop; nothing comes back.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const QUrl& url) = 0;
};

// Shows a help document at its contents page.
class HelpViewer {
 public:
  virtual ~HelpViewer() = default;
  virtual void showContents(const QString& document) = 0;
};

// The real ones, on Qt Widgets and QDesktopServices.
class QtMessageBoxes : public MessageBoxes {
 public:
  void critical(QWidget* parent, const QString& caption, const QString& text) override;
};

class QtFileDialogs : public FileDialogs {
 public:
  QString getSaveFileName(QWidget* parent, const QString& fileName,
                          const QString& filter) override;
};

class DesktopUrlOpener : public UrlOpener {
 public:
  void open(const QUrl& url) override;
};
