// kestrova: the key reader's window.
#include <QApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "AppServices.h"
#include "CommandLine.h"
#include "PortOptions.h"
#include "HelpWindow.h"
#include "ReaderConnection.h"
#include "StopSignals.h"
#include "SystemSerialLine.h"
#include "Unit1.h"
#include "about.h"

namespace {

struct Options {
  PortMap ports;
  QString display;  // -display, when given
};

// Which devices COM1 and COM2 are: the command line's, else the settings
// file's, else the PC's own ports. Read before any window exists, so
// --help and --version need no display.
// Qt's own options (-platform, -display, -style, ...) are left for Qt.
int ReadCommandLine(int argc, char** argv, Options& options) {
  CommandLine cli("kestrova",
                  "Reads iButton keys through a key reader on a serial port and lists every key\n"
                  "that touches the reader.");
  AddPortOptions(cli);
  cli.acceptQtOptions();
  if (const int exit = cli.parse(argc, argv, KESTROVA_VERSION); exit >= 0) {
    return exit;
  }
  if (!cli.positional().empty()) {
    return cli.fail("unexpected argument " + cli.positional().front());
  }
  if (std::string error; !ReadPortSettings(PortSettingsFile(), options.ports, &error)) {
    std::fprintf(stderr, "kestrova: %s\n", error.c_str());
    return 2;
  }
  if (const int exit = ReadPortOptions(cli, options.ports); exit >= 0) {
    return exit;
  }
  options.display = QString::fromLocal8Bit(cli.value("display").c_str());
  return -1;
}

// While the application object starts, Qt's messages are held back: when
// no display can be opened, Qt would abort after several lines of its own;
// we say it in one line and end with exit code 1.
QtMessageHandler gQtHandler = nullptr;
QByteArray gDisplayName;
struct HeldMessage {
  QtMsgType type;
  QString text;
};
QList<HeldMessage> gHeld;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "kestrova: cannot open a window on the display \"%s\"\n",
                 gDisplayName.isEmpty() ? "(none: DISPLAY is not set)" : gDisplayName.constData());
    std::fflush(stderr);
    ::_exit(1);
  }
  if (type != QtDebugMsg) {
    gHeld.append({type, message});
  }
  Q_UNUSED(context);
}

void ReleaseStartMessages() {
  qInstallMessageHandler(gQtHandler);
  for (const HeldMessage& held : gHeld) {
    gQtHandler(held.type, QMessageLogContext(), held.text);
  }
  gHeld.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is read: a stop during start-up ends the program.
  StopSignals::Install();
  Options options;
  if (const int exit = ReadCommandLine(argc, argv, options); exit >= 0) {
    return exit;
  }
  gDisplayName = options.display.isEmpty() ? qgetenv("DISPLAY") : options.display.toLocal8Bit();
  if (gDisplayName.isEmpty()) gDisplayName = qgetenv("WAYLAND_DISPLAY");

  gQtHandler = qInstallMessageHandler(OnStartMessage);
  QApplication app(argc, argv);
  ReleaseStartMessages();
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("kestrova"));

  // A stop signal ends the program as closing the window does, and then
  // switches the reader off.
  bool stopped = false;
  QSocketNotifier stopNotifier(StopSignals::ReadyFd(), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&stopped] {
    stopped = true;
    QCoreApplication::quit();
  });

  AppServices services;
  services.guard([&] {
    services.setTitle(QStringLiteral("Kestrova"));
    const std::unique_ptr<SerialLine> line = MakeSystemSerialLine(options.ports);
    ReaderConnection connection(*line);
    // The connection outlives the windows.
    TForm1 Form1(services, connection);
    services.setMainWindow(&Form1);
    services.help().setViewer(std::make_unique<HelpWindowViewer>(&Form1));
    std::unique_ptr<TAboutBox> AboutBox;  // gone before the window it belongs to
    Form1.setAboutBox([&]() {
      if (!AboutBox) AboutBox = std::make_unique<TAboutBox>(services, &Form1);
      return AboutBox.get();
    });
    Form1.show();
    QApplication::exec();
    services.help().setViewer(nullptr);
    if (stopped) {
      connection.TurnOff();
    }
  });
  return 0;
}
