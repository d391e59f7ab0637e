#include "PortOptions.h"

#include <QDir>
#include <QSettings>

namespace {

QString OptionName(int number) {
  return QStringLiteral("com%1").arg(number);
}

}  // namespace

void AddPortOptions(CommandLine& cli) {
  for (const int n : {1, 2}) {
    cli.add({OptionName(n),
             QStringLiteral("The device that is COM%1 (default %2%3).")
                 .arg(n)
                 .arg(QLatin1String(PortMap::kDefaultDevicePrefix))
                 .arg(n - 1),
             QStringLiteral("DEVICE")});
  }
}

QString PortSettingsFile() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config");
  return folder + QStringLiteral("/kestrova/kestrova.conf");
}

void ReadPortSettings(const QString& fileName, PortMap& ports) {
  const QSettings settings(fileName, QSettings::IniFormat);
  for (const int n : {1, 2}) {
    const QString device = settings.value(QStringLiteral("ports/COM%1").arg(n)).toString();
    if (!device.isEmpty()) ports.setDevice(n, device.toStdString());
  }
}

int ReadPortOptions(const CommandLine& cli, PortMap& ports) {
  for (const int n : {1, 2}) {
    const QString name = OptionName(n);
    if (!cli.isSet(name)) continue;
    if (cli.value(name).isEmpty()) return cli.fail(QStringLiteral("--%1 needs a device").arg(name));
    ports.setDevice(n, cli.value(name).toStdString());
  }
  return -1;
}
