// kestrova: the key reader's window.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <exception>

#include "AppServices.h"
#include "HelpWindow.h"
#include "QtSerialLine.h"
#include "ReaderConnection.h"
#include "Unit1.h"
#include "about.h"

namespace {

struct Options {
  PortMap ports;
  // Stays -1 to go on; 0 follows help or version, 2 a bad command line.
  int exitCode = -1;  // set when the program ends before its window opens
};

// Which devices COM1 and COM2 are; with no arguments, the PC's own ports.
// Read before any window exists, so --help and --version need no display.
Options ReadCommandLine(int argc, char** argv) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Reads iButton keys through a key reader on a serial port and lists every key\n"
      "that touches the reader."));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Displays help on commandline options."));
  const QCommandLineOption version(QStringLiteral("version"),
                                   QStringLiteral("Displays version information."));
  const QCommandLineOption com1(QStringLiteral("com1"),
                                QStringLiteral("The device that is COM1 (default /dev/ttyS0)."),
                                QStringLiteral("DEVICE"));
  const QCommandLineOption com2(QStringLiteral("com2"),
                                QStringLiteral("The device that is COM2 (default /dev/ttyS1)."),
                                QStringLiteral("DEVICE"));
  parser.addOptions({help, version, com1, com2});

  // With no application object yet, Qt's help text holds a placeholder for the program's name,
  // filled in here.
  const auto helpText = [&parser] {
    return parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kestrova"));
  };
  // The list keeps argv[0], since parse() takes the first entry as the program's name and skips
  // it.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  Options options;
  // parse() only reports an error, where process() would need an application object and end the
  // program itself. The order of the tests decides: an error comes before help, help before
  // version, and both before a stray argument, so "--help --version" prints the help and gives 0.
  if (!parser.parse(arguments)) {
    std::fprintf(stderr, "kestrova: %s\n\n%s", qPrintable(parser.errorText()),
                 qPrintable(helpText()));
    options.exitCode = 2;
  } else if (parser.isSet(help)) {
    std::fputs(qPrintable(helpText()), stdout);
    options.exitCode = 0;
  } else if (parser.isSet(version)) {
    std::puts("kestrova " KESTROVA_VERSION);
    options.exitCode = 0;
  } else if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "kestrova: unexpected argument %s\n\n%s",
                 qPrintable(parser.positionalArguments().first()), qPrintable(helpText()));
    options.exitCode = 2;
  }
  // Only a port named on the command line is replaced; the other keeps what PortMap starts with.
  if (parser.isSet(com1)) options.ports.setDevice(1, parser.value(com1).toStdString());
  if (parser.isSet(com2)) options.ports.setDevice(2, parser.value(com2).toStdString());
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadCommandLine(argc, argv);
  if (options.exitCode >= 0) {
    return options.exitCode;
  }
  // Refers into options, which lives until main returns and so outlasts the line built from it.
  const PortMap& ports = options.ports;

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kestrova"));
  QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("kestrova"));

  // Declared after app, so the services and the help viewer they own are destroyed while the
  // application object still exists.
  AppServices services;
  services.setHelpViewer(std::make_unique<HelpWindowViewer>());
  // The objects live inside the handler, so a failure while they are built also passes through
  // guard, and they are destroyed in reverse order once the event loop ends.
  services.guard([&] {
    services.setTitle(QStringLiteral("Kestrova"));
    QtSerialLine line(ports);
    ReaderConnection connection(line);
    // The connection outlives the windows; at the end the port, if still
    // open, is closed with it.
    TForm1 Form1(services, connection);
    services.setMainWindow(&Form1);
    // Made after Form1, which it is given, and therefore destroyed before it.
    TAboutBox AboutBox(services, &Form1);
    Form1.SetAboutBox(&AboutBox);
    Form1.show();
    // Runs until quit(), which Form1's closeEvent calls even if another window is open.
    QApplication::exec();
  });
  return 0;
}
