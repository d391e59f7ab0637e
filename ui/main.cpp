// kestrova: the key reader's window.
#include <QApplication>
#include <QCommandLineParser>
#include <exception>

#include "AppServices.h"
#include "HelpWindow.h"
#include "QtSerialLine.h"
#include "ReaderConnection.h"
#include "Unit1.h"
#include "about.h"

namespace {

// Which devices COM1 and COM2 are. With no arguments, the PC's own ports.
PortMap PortsFromCommandLine(const QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Reads iButton keys through a key reader on a serial port and lists every key\n"
      "that touches the reader."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption com1(QStringLiteral("com1"),
                                QStringLiteral("The device that is COM1 (default /dev/ttyS0)."),
                                QStringLiteral("DEVICE"));
  const QCommandLineOption com2(QStringLiteral("com2"),
                                QStringLiteral("The device that is COM2 (default /dev/ttyS1)."),
                                QStringLiteral("DEVICE"));
  parser.addOption(com1);
  parser.addOption(com2);
  parser.process(app);  // --help, --version and bad arguments end the program here

  PortMap ports;
  if (parser.isSet(com1)) ports.setDevice(1, parser.value(com1).toStdString());
  if (parser.isSet(com2)) ports.setDevice(2, parser.value(com2).toStdString());
  return ports;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("kestrova"));
  const PortMap ports = PortsFromCommandLine(app);

  AppServices services;
  services.setHelpViewer(std::make_unique<HelpWindowViewer>());
  services.guard([&] {
    services.setTitle(QStringLiteral("Kestrova"));
    QtSerialLine line(ports);
    ReaderConnection connection(line);
    // The connection outlives the windows; at the end the port, if still
    // open, is closed with it.
    TForm1 Form1(services, connection);
    services.setMainWindow(&Form1);
    TAboutBox AboutBox(services, &Form1);
    Form1.SetAboutBox(&AboutBox);
    Form1.show();
    QApplication::exec();
  });
  return 0;
}
