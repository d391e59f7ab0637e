#include "ReadOptions.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "CommandLine.h"
#include "PortOptions.h"
#include "W1Source.h"

namespace {

QCommandLineOption Option(const char* name, const char* description, const char* valueName) {
  return {QLatin1String(name), QString::fromUtf8(description), QLatin1String(valueName)};
}

const QString kPort = QStringLiteral("port");
const QString kSpeed = QStringLiteral("speed");
const QString kCount = QStringLiteral("count");
const QString kFormat = QStringLiteral("format");
const QString kKeys = QStringLiteral("keys");
const QString kHold = QStringLiteral("hold");
const QString kExec = QStringLiteral("exec");
const QString kExecTimeout = QStringLiteral("exec-timeout");
const QString kMqtt = QStringLiteral("mqtt");
const QString kMqttPasswordFile = QStringLiteral("mqtt-password-file");
const QString kMqttCaFile = QStringLiteral("mqtt-cafile");
const QString kReconnect = QStringLiteral("reconnect");
const QString kOwserver = QStringLiteral("owserver");
const QString kW1 = QStringLiteral("w1");

// "--w1" takes its folder only when one follows; "--w1=DIR" works too.
std::vector<std::string> SplitW1Value(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (auto& arg : args) {
    if (arg.rfind("--w1=", 0) == 0) arg = "--w1-folder=" + arg.substr(5);
  }
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--w1" && !args[i + 1].empty() && args[i + 1][0] != '-') {
      args[i] = "--w1-folder";
    }
  }
  return args;
}

// The password's first line; false when the file cannot be read.
bool ReadPasswordFile(const std::string& fileName, std::string* password) {
  std::ifstream in(fileName);
  if (!in) return false;
  std::getline(in, *password);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return true;
}

}  // namespace

int ParseReadOptions(int argc, char** argv, ReadOptions& options) {
  std::vector<std::string> args = SplitW1Value(argc, argv);
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  CommandLine cli(QStringLiteral("kestrova-read"),
                  QStringLiteral("Turns the key reader on and writes an event for every key that\n"
                                 "touches it, until N events were written or it is stopped."));
  cli.add(Option("port", "Read from COM1 (default) or COM2.", "1|2"));
  cli.add(Option("speed", "9600 (default), 14400 or 19200 bit/s.", "S"));
  AddPortOptions(cli);
  cli.add(Option("count", "Stop after N events.", "N"));
  cli.add(Option("format", "text (default: the window's lines), json (JSON Lines) or csv.", "F"));
  cli.add(Option("keys", "A key book: a w1 name and a name on each line.", "FILE"));
  cli.add(Option("hold", "Replies of a key less than MS ms after its last one are one touch "
                         "(default 0: every reply).", "MS"));
  cli.add(Option("exec", "Run PROGRAM for each event, the JSON record on its standard input "
                         "and the fields in KESTROVA_* variables.", "PROGRAM"));
  cli.add(Option("exec-timeout", "Kill a hook that runs longer (default 30).", "SECONDS"));
  cli.add(Option("mqtt", "Publish events to an MQTT broker: mqtt[s]://[USER@]HOST[:PORT][/PREFIX]. "
                 "The password comes from KESTROVA_MQTT_PASSWORD or --mqtt-password-file.", "URL"));
  cli.add(Option("mqtt-password-file", "Read the MQTT password from the first line of FILE.", "FILE"));
  cli.add(Option("mqtt-cafile", "With mqtts://, trust the broker's certificate when the authority "
                 "in FILE (PEM) signed it, in place of the system's authorities.", "FILE"));
  cli.add(Option("owserver", "Read the 1-Wire bus through owserver (port 4304 unless given).",
                 "HOST[:PORT]"));
  cli.add({kW1, QStringLiteral("Read the kernel's w1 bus in DIR (default %1): --w1 [DIR].")
                    .arg(QLatin1String(W1Source::kDefaultFolder))});
  {
    QCommandLineOption folder(QStringLiteral("w1-folder"), QString(), QStringLiteral("DIR"));
    folder.setFlags(QCommandLineOption::HiddenFromHelp);
    cli.add(folder);
  }
  cli.add(Option("reconnect", "When the device is lost, try to open it again every SECONDS "
                 "instead of exiting.", "SECONDS"));

  int exit = cli.parse(static_cast<int>(argp.size()), argp.data(), KESTROVA_VERSION);
  if (exit >= 0) return exit;
  if (!cli.positional().isEmpty()) {
    return cli.fail(QStringLiteral("unexpected argument: ") + cli.positional().first());
  }
  if (cli.isSet(kPort)) {
    const auto port = CommandLine::decimal(cli.value(kPort), 1, 2);
    if (!port) return cli.fail(QStringLiteral("--port takes 1 or 2: ") + cli.value(kPort));
    options.port = static_cast<int>(*port);
  }
  if (cli.isSet(kSpeed)) {
    const QString text = cli.value(kSpeed);
    const auto speed = CommandLine::decimal(text, 9600, 19200);
    if (!speed || (*speed != 9600 && *speed != 14400 && *speed != 19200)) {
      return cli.fail(QStringLiteral("--speed takes 9600, 14400 or 19200: ") + text);
    }
    options.speed = static_cast<int>(*speed);
  }
  if (cli.isSet(kCount)) {
    const auto count = cli.number(kCount, 1, 1000000000, &exit);
    if (!count) return exit;
    options.count = *count;
  }
  exit = ReadPortOptions(cli, options.ports);
  if (exit >= 0) return exit;
  if (cli.isSet(kFormat)) {
    options.format = cli.value(kFormat).toStdString();
    if (options.format != "text" && options.format != "json" && options.format != "csv") {
      return cli.fail(QStringLiteral("--format takes text, json or csv: ") + cli.value(kFormat));
    }
  }
  options.keysFile = cli.value(kKeys).toStdString();
  if (cli.isSet(kHold)) {
    const auto hold = cli.number(kHold, 0, 86400000, &exit);
    if (!hold) return exit;
    options.hold = std::chrono::milliseconds(*hold);
  }
  if (cli.isSet(kExec)) {
    options.execProgram = cli.value(kExec).toStdString();
    if (options.execProgram.empty()) return cli.fail(QStringLiteral("--exec needs a program"));
  }
  if (cli.isSet(kExecTimeout)) {
    const auto seconds = cli.number(kExecTimeout, 1, 86400, &exit);
    if (!seconds) return exit;
    options.execTimeout = std::chrono::seconds(*seconds);
  }
  if (cli.isSet(kMqtt)) {
    std::string error;
    options.mqtt = MqttUrl::parse(cli.value(kMqtt).toStdString(), &error);
    if (!options.mqtt) return cli.fail(QStringLiteral("--mqtt: ") + QString::fromStdString(error));
    if (cli.isSet(kMqttPasswordFile)) {
      const std::string file = cli.value(kMqttPasswordFile).toStdString();
      if (!ReadPasswordFile(file, &options.mqttAccess.password)) {
        return cli.fail(QStringLiteral("cannot read the MQTT password file ") + cli.value(kMqttPasswordFile));
      }
    } else if (const char* password = std::getenv("KESTROVA_MQTT_PASSWORD")) {
      options.mqttAccess.password = password;
    }
    if (cli.isSet(kMqttCaFile)) {
      if (!options.mqtt->tls) return cli.fail(QStringLiteral("--mqtt-cafile goes with an mqtts:// URL"));
      options.mqttAccess.caFile = cli.value(kMqttCaFile).toStdString();
      if (::access(options.mqttAccess.caFile.c_str(), R_OK) != 0) {
        return cli.fail(QStringLiteral("cannot read the certificate authority file ") + cli.value(kMqttCaFile));
      }
    }
  } else if (cli.isSet(kMqttPasswordFile) || cli.isSet(kMqttCaFile)) {
    return cli.fail(QStringLiteral("--%1 goes with --mqtt")
                        .arg(cli.isSet(kMqttPasswordFile) ? kMqttPasswordFile : kMqttCaFile));
  }
  if (cli.isSet(kReconnect)) {
    const auto seconds = cli.number(kReconnect, 1, 86400, &exit);
    if (!seconds) return exit;
    options.reconnect = std::chrono::seconds(*seconds);
  }
  options.owserver = cli.value(kOwserver).toStdString();
  if (cli.isSet(kOwserver) && options.owserver.empty()) return cli.fail(QStringLiteral("--owserver needs a host"));
  if (cli.isSet(QStringLiteral("w1-folder"))) {
    options.w1Folder = cli.value(QStringLiteral("w1-folder")).toStdString();
    if (options.w1Folder.empty()) return cli.fail(QStringLiteral("--w1 needs a folder"));
  } else if (cli.isSet(kW1)) {
    options.w1Folder = W1Source::kDefaultFolder;
  }
  if (!options.owserver.empty() && !options.w1Folder.empty()) {
    return cli.fail(QStringLiteral("--owserver and --w1 are two sources: choose one"));
  }
  return -1;
}
