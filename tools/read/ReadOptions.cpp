#include "ReadOptions.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
const QString kW1Folder = QStringLiteral("w1-folder");
const QString kInterval = QStringLiteral("interval");
const QString kFamily = QStringLiteral("family");
const QString kHaDiscovery = QStringLiteral("ha-discovery");
const QString kHaPrefix = QStringLiteral("ha-prefix");

// A password is one short line; a file that holds none within this is no
// password file (/dev/zero, a log), and is not read on.
constexpr std::size_t kMaxPasswordFile = 4096;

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

// The password's first line, read within kMaxPasswordFile bytes and without
// waiting on a FIFO that nobody writes. Empty with *why set when there is
// none.
std::string ReadPasswordFile(const std::string& fileName, std::string* why) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *why = std::strerror(errno);
    return {};
  }
  std::string text(kMaxPasswordFile, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (text.find('\n') < got) break;
  }
  ::close(fd);
  text.resize(got);
  const auto end = text.find('\n');
  if (end == std::string::npos && got == kMaxPasswordFile) {
    *why = "no line within " + std::to_string(kMaxPasswordFile) + " bytes";
    return {};
  }
  text.resize(std::min(end, text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

void DeclareSourceOptions(CommandLine& cli) {
  cli.add(Option("port", "Read from COM1 (default) or COM2.", "1|2"));
  cli.add(Option("speed", "9600 (default), 14400 or 19200 bit/s.", "S"));
  AddPortOptions(cli);
  cli.add(Option("owserver", "Read the 1-Wire bus through owserver (port 4304 unless given).",
                 "HOST[:PORT]"));
  cli.add({kW1, QStringLiteral("Read the kernel's w1 bus in DIR (default %1): --w1 [DIR].")
                    .arg(QLatin1String(W1Source::kDefaultFolder))});
  QCommandLineOption folder(kW1Folder, QString(), QStringLiteral("DIR"));
  folder.setFlags(QCommandLineOption::HiddenFromHelp);
  cli.add(folder);
  cli.add(Option("interval", "List owserver's or the w1 bus every MS ms (default 400).", "MS"));
  cli.add(Option("reconnect", "When the device is lost, try to open it again every SECONDS "
                 "instead of exiting.", "SECONDS"));
}

void DeclareEventOptions(CommandLine& cli) {
  cli.add(Option("count", "Stop after N events.", "N"));
  cli.add(Option("format", "text (default: the window's lines), json (JSON Lines) or csv.", "F"));
  cli.add(Option("keys", "A key book: a w1 name and a name on each line.", "FILE"));
  cli.add(Option("family", "Only devices of these families count, as hex codes: 01,0C "
                           "(default: all but the USB adapter's own ID chip, family 81).", "LIST"));
  cli.add(Option("hold", "Replies of a key less than MS ms after its last one are one touch "
                         "(default 0: every reply).", "MS"));
  cli.add(Option("exec", "Run PROGRAM for each event, the JSON record on its standard input "
                         "and the fields in KESTROVA_* variables.", "PROGRAM"));
  cli.add(Option("exec-timeout", "Kill a hook that runs longer (default 30).", "SECONDS"));
}

void DeclareMqttOptions(CommandLine& cli) {
  cli.add(Option("mqtt", "Publish events to an MQTT broker: mqtt[s]://[USER@]HOST[:PORT][/PREFIX]. "
                 "The password comes from KESTROVA_MQTT_PASSWORD or --mqtt-password-file.", "URL"));
  cli.add(Option("mqtt-password-file", "Read the MQTT password from the first line of FILE.", "FILE"));
  cli.add({kHaDiscovery, QStringLiteral("With --mqtt, announce the reader to Home Assistant (MQTT discovery): "
                                        "a device, an event entity and a tag scanner.")});
  cli.add(Option("ha-prefix", "Home Assistant's discovery prefix (default homeassistant).", "PREFIX"));
  cli.add(Option("mqtt-cafile", "With mqtts://, trust the broker's certificate when the authority "
                 "in FILE (PEM) signed it, in place of the system's authorities.", "FILE"));
}

// The serial reader's port and speed.
int ReadSerialOptions(const CommandLine& cli, ReadOptions& options) {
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
  return ReadPortOptions(cli, options.ports);
}

// owserver or the w1 bus, in place of the serial reader.
int ReadBusOptions(const CommandLine& cli, ReadOptions& options) {
  options.owserver = cli.value(kOwserver).toStdString();
  if (cli.isSet(kOwserver) && options.owserver.empty()) return cli.fail(QStringLiteral("--owserver needs a host"));
  if (cli.isSet(kW1Folder)) {
    options.w1Folder = cli.value(kW1Folder).toStdString();
    if (options.w1Folder.empty()) return cli.fail(QStringLiteral("--w1 needs a folder"));
  } else if (cli.isSet(kW1)) {
    options.w1Folder = W1Source::kDefaultFolder;
  }
  if (!options.owserver.empty() && !options.w1Folder.empty()) {
    return cli.fail(QStringLiteral("--owserver and --w1 are two sources: choose one"));
  }
  const bool bus = !options.owserver.empty() || !options.w1Folder.empty();
  // A serial option beside a bus would be silently ignored: say so instead.
  for (const QString& serial : {kPort, kSpeed, QStringLiteral("com1"), QStringLiteral("com2")}) {
    if (bus && cli.isSet(serial)) {
      return cli.fail(QStringLiteral("--%1 is for the serial reader, not for --%2")
                          .arg(serial, options.owserver.empty() ? kW1 : kOwserver));
    }
  }
  if (cli.isSet(kInterval)) {
    if (!bus) return cli.fail(QStringLiteral("--interval goes with --owserver or --w1"));
    int exit = -1;
    const auto ms = cli.number(kInterval, 10, 3600000, &exit);
    if (!ms) return exit;
    options.interval = std::chrono::milliseconds(*ms);
  }
  return -1;
}

int ReadEventOptions(const CommandLine& cli, ReadOptions& options) {
  int exit = -1;
  if (cli.isSet(kCount)) {
    const auto count = cli.number(kCount, 1, 1000000000, &exit);
    if (!count) return exit;
    options.count = *count;
  }
  if (cli.isSet(kFormat)) {
    options.format = cli.value(kFormat).toStdString();
    if (options.format != "text" && options.format != "json" && options.format != "csv") {
      return cli.fail(QStringLiteral("--format takes text, json or csv: ") + cli.value(kFormat));
    }
  }
  options.keysFile = cli.value(kKeys).toStdString();
  if (cli.isSet(kFamily)) {
    for (const QString& code : cli.value(kFamily).split(QLatin1Char(','))) {
      bool ok = false;
      const uint family = code.trimmed().toUInt(&ok, 16);
      if (!ok || family > 0xFF || code.trimmed().size() > 2) {
        return cli.fail(QStringLiteral("--family takes hex family codes such as 01,0C: ") + cli.value(kFamily));
      }
      options.families.insert(static_cast<std::uint8_t>(family));
    }
  }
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
  if (cli.isSet(kReconnect)) {
    const auto seconds = cli.number(kReconnect, 1, 86400, &exit);
    if (!seconds) return exit;
    options.reconnect = std::chrono::seconds(*seconds);
  }
  return -1;
}

int ReadMqttOptions(const CommandLine& cli, ReadOptions& options) {
  if (!cli.isSet(kMqtt)) {
    for (const QString& option : {kMqttPasswordFile, kMqttCaFile, kHaDiscovery, kHaPrefix}) {
      if (cli.isSet(option)) return cli.fail(QStringLiteral("--%1 goes with --mqtt").arg(option));
    }
    return -1;
  }
  if (cli.isSet(kHaPrefix) && !cli.isSet(kHaDiscovery)) {
    return cli.fail(QStringLiteral("--ha-prefix goes with --ha-discovery"));
  }
  if (cli.isSet(kHaDiscovery)) {
    const QString prefix = cli.isSet(kHaPrefix) ? cli.value(kHaPrefix) : QStringLiteral("homeassistant");
    if (prefix.isEmpty() || prefix.contains(QLatin1Char('+')) || prefix.contains(QLatin1Char('#')) ||
        prefix.startsWith(QLatin1Char('/')) || prefix.endsWith(QLatin1Char('/'))) {
      return cli.fail(QStringLiteral("--ha-prefix takes a topic prefix: ") + prefix);
    }
    options.haPrefix = prefix.toStdString();
  }
  std::string error;
  options.mqtt = MqttUrl::parse(cli.value(kMqtt).toStdString(), &error);
  if (!options.mqtt) return cli.fail(QStringLiteral("--mqtt: ") + QString::fromStdString(error));
  if (cli.isSet(kMqttPasswordFile)) {
    std::string why;
    options.mqttAccess.password = ReadPasswordFile(cli.value(kMqttPasswordFile).toStdString(), &why);
    if (!why.empty()) {
      return cli.fail(QStringLiteral("cannot read the MQTT password file %1: %2")
                          .arg(cli.value(kMqttPasswordFile), QString::fromStdString(why)));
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
  return -1;
}

}  // namespace

int ParseReadOptions(int argc, char** argv, ReadOptions& options) {
  std::vector<std::string> args = SplitW1Value(argc, argv);
  std::vector<char*> argp;
  for (auto& arg : args) argp.push_back(arg.data());
  CommandLine cli(QStringLiteral("kestrova-read"),
                  QStringLiteral("Turns the key reader on and writes an event for every key that\n"
                                 "touches it, until N events were written or it is stopped."));
  DeclareSourceOptions(cli);
  DeclareEventOptions(cli);
  DeclareMqttOptions(cli);
  if (const int exit = cli.parse(static_cast<int>(argp.size()), argp.data(), KESTROVA_VERSION); exit >= 0) {
    return exit;
  }
  if (!cli.positional().isEmpty()) {
    return cli.fail(QStringLiteral("unexpected argument: ") + cli.positional().first());
  }
  for (const auto read : {&ReadSerialOptions, &ReadBusOptions, &ReadEventOptions, &ReadMqttOptions}) {
    if (const int exit = read(cli, options); exit >= 0) return exit;
  }
  return -1;
}
