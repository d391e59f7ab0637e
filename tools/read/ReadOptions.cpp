#include "ReadOptions.h"

#include "CommandLine.h"

namespace {

QCommandLineOption Option(const char* name, const char* description, const char* valueName) {
  return {QLatin1String(name), QString::fromUtf8(description), QLatin1String(valueName)};
}

}  // namespace

int ParseReadOptions(int argc, char** argv, ReadOptions& options) {
  CommandLine cli(QStringLiteral("kestrova-read"),
                  QStringLiteral("Turns the key reader on and prints one line for every key that\n"
                                 "touches it, until N lines were printed or it is stopped."));
  cli.add(Option("port", "Read from COM1 (default) or COM2.", "1|2"));
  cli.add(Option("speed", "9600 (default), 14400 or 19200 bit/s.", "S"));
  cli.add(Option("com1", "The device that is COM1 (default /dev/ttyS0).", "DEVICE"));
  cli.add(Option("com2", "The device that is COM2 (default /dev/ttyS1).", "DEVICE"));
  cli.add(Option("count", "Stop after N lines.", "N"));

  int exit = cli.parse(argc, argv, KESTROVA_VERSION);
  if (exit >= 0) return exit;
  if (!cli.positional().isEmpty()) {
    return cli.fail(QStringLiteral("unexpected argument: ") + cli.positional().first());
  }
  if (cli.isSet(QStringLiteral("port"))) {
    const auto port = CommandLine::Decimal(cli.value(QStringLiteral("port")), 1, 2);
    if (!port) return cli.fail(QStringLiteral("--port takes 1 or 2: ") + cli.value(QStringLiteral("port")));
    options.port = static_cast<int>(*port);
  }
  if (cli.isSet(QStringLiteral("speed"))) {
    const QString text = cli.value(QStringLiteral("speed"));
    const auto speed = CommandLine::Decimal(text, 9600, 19200);
    if (!speed || (*speed != 9600 && *speed != 14400 && *speed != 19200)) {
      return cli.fail(QStringLiteral("--speed takes 9600, 14400 or 19200: ") + text);
    }
    options.speed = static_cast<int>(*speed);
  }
  if (cli.isSet(QStringLiteral("count"))) {
    const auto count = cli.number(QStringLiteral("count"), 1, 1000000000, &exit);
    if (!count) return exit;
    options.count = *count;
  }
  for (const int n : {1, 2}) {
    const QString name = QStringLiteral("com%1").arg(n);
    if (cli.isSet(name)) {
      if (cli.value(name).isEmpty()) return cli.fail(QStringLiteral("--%1 needs a device").arg(name));
      options.ports.setDevice(n, cli.value(name).toStdString());
    }
  }
  return -1;
}
