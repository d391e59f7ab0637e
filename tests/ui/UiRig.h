#pragma once

// The windows of the program, wired as main() wires them, with a simulated
// reader on a pseudo-terminal as COM1 and the desktop's dialogs answered by
// the test.
#include <unistd.h>

#include <QApplication>
#include <QList>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

#include "AppServices.h"
#include "Pty.h"
#include "PtyRead.h"
#include "PosixSerialLine.h"
#include "ReaderConnection.h"
#include "Unit1.h"
#include "about.h"

// A component of a window by its name, as the window names it; the test
// stops at once when there is none.
template <typename T>
T* Child(const QObject& owner, const char* name) {
  T* child = owner.findChild<T*>(QLatin1String(name));
  if (child == nullptr) {
    qFatal("no %s named %s", T::staticMetaObject.className(), name);
  }
  return child;
}

struct ShownError {
  QString caption;
  QString text;
};

class RecordingMessageBoxes : public MessageBoxes {
 public:
  explicit RecordingMessageBoxes(QList<ShownError>* shown) : shown_(shown) {}
  void critical(QWidget*, const QString& caption, const QString& text) override {
    shown_->append({caption, text});
  }

 private:
  QList<ShownError>* shown_;
};

struct SaveRequest {
  QString fileName;
  QString filter;
};

class AnsweringFileDialogs : public FileDialogs {
 public:
  AnsweringFileDialogs(QString* answer, QList<SaveRequest>* asked) : answer_(answer), asked_(asked) {}
  QString getSaveFileName(QWidget*, const QString& fileName, const QString& filter) override {
    asked_->append({fileName, filter});
    return *answer_;
  }

 private:
  QString* answer_;
  QList<SaveRequest>* asked_;
};

class RecordingUrlOpener : public UrlOpener {
 public:
  explicit RecordingUrlOpener(QList<QUrl>* opened) : opened_(opened) {}
  void open(const QUrl& url) override { opened_->append(url); }

 private:
  QList<QUrl>* opened_;
};

class RecordingHelpViewer : public HelpViewer {
 public:
  explicit RecordingHelpViewer(QStringList* shown) : shown_(shown) {}
  void showContents(const QString& document) override { shown_->append(document); }

 private:
  QStringList* shown_;
};

inline void NoWait(std::chrono::milliseconds) {}

struct UiRig {
  Pty pty;
  PortMap ports;
  std::unique_ptr<PosixSerialLine> line;
  std::unique_ptr<ReaderConnection> connection;
  AppServices app;
  QList<ShownError> errors;
  QString saveAnswer;
  QList<SaveRequest> saveRequests;
  QList<QUrl> openedUrls;
  QStringList helpShown;
  std::unique_ptr<TForm1> form;
  std::unique_ptr<TAboutBox> about;

  // COM1 is the pseudo-terminal unless another device is named.
  explicit UiRig(const std::string& com1 = {}) {
    std::string error;
    pty.open(&error);
    ports.setDevice(1, com1.empty() ? pty.devicePath() : com1);
    ports.setDevice(2, "/nonexistent/kestrova-com2");
    line = std::make_unique<PosixSerialLine>(ports);
    connection = std::make_unique<ReaderConnection>(*line, &NoWait);
    app.setMessageBoxes(std::make_unique<RecordingMessageBoxes>(&errors));
    app.setFileDialogs(std::make_unique<AnsweringFileDialogs>(&saveAnswer, &saveRequests));
    app.setUrlOpener(std::make_unique<RecordingUrlOpener>(&openedUrls));
    app.help().setViewer(std::make_unique<RecordingHelpViewer>(&helpShown));
    app.setTitle(QStringLiteral("Kestrova"));
    form = std::make_unique<TForm1>(app, *connection);
    app.setMainWindow(form.get());
    about = std::make_unique<TAboutBox>(app, form.get());
    form->setAboutBox(about.get());
  }

  // A reply from the reader, as a key touches it.
  void Send(const std::vector<std::uint8_t>& bytes) {
    [[maybe_unused]] const ssize_t n = ::write(pty.master(), bytes.data(), bytes.size());
  }

  // What the host sent the reader.
  std::vector<std::uint8_t> Received() { return ReadArrived(pty.master()); }
};

inline const std::vector<std::uint8_t> kKeyReply{0x10, 0x11, 0x12, 0x13, 0x14,
                                                 0x15, 0x16, 0x01, 0x08};
inline const QString kKeyLine = QStringLiteral("  8   DS1990    111213141516    10");
