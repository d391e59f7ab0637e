#include "SimOptions.h"

#include "CommandLine.h"
#include "KeyReply.h"

namespace {

const QString kRaw = QStringLiteral("raw");

// The keys and --raw items in the order they stand on the command line:
// raw bytes go out in their turn among the keys.
QStringList ItemsInOrder(const QStringList& arguments) {
  const QStringList valued = {QStringLiteral("--link"), QStringLiteral("--number"),
                              QStringLiteral("--interval")};
  QStringList items;
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      items << arg;
    } else if (arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (arg == QLatin1String("--raw")) {
      if (++i < arguments.size()) items << kRaw + QLatin1Char(':') + arguments[i];
    } else if (arg.startsWith(QLatin1String("--raw="))) {
      items << kRaw + QLatin1Char(':') + arg.mid(6);
    } else if (valued.contains(arg)) {
      ++i;
    }
  }
  return items;
}

}  // namespace

const std::vector<std::string>& DefaultKeys() {
  static const std::vector<std::string> keys = {
      "01-0000016B8E22",  // DS1990
      "0C-000000A1B2C3",  // DS1996
      "08-00000042F00D",  // DS1992
      "10-0008019E3B5A",  // DS1920
  };
  return keys;
}

int ParseSimOptions(int argc, char** argv, SimOptions& options) {
  CommandLine cli(QStringLiteral("kestrova-sim"),
                  QStringLiteral("A simulated key reader on a pseudo-terminal. Prints the path of the\n"
                                 "device to open, waits for the wake byte 0x55, then sends one 9-byte\n"
                                 "reply per key. Every wake byte starts the keys again from the first."));
  cli.add({QStringLiteral("raw"), QStringLiteral("Send these bytes as they are, in their turn among the keys."), QStringLiteral("HEX")});
  cli.add({QStringLiteral("number"), QStringLiteral("The value the reader sends for the \"No\" column (default 1)."), QStringLiteral("N")});
  cli.add({QStringLiteral("interval"), QStringLiteral("Time between two keys (default 1000)."), QStringLiteral("MS")});
  cli.add({QStringLiteral("repeat"), QStringLiteral("Start again after the last key.")});
  cli.add({QStringLiteral("split"), QStringLiteral("Send each reply in two parts, 200 ms apart.")});
  cli.add({QStringLiteral("link"), QStringLiteral("Also make PATH a symbolic link to the device."), QStringLiteral("PATH")});
  cli.addPositional(QStringLiteral("KEY"),
                    QStringLiteral("A key named as Linux's w1 names it, FF-SSSSSSSSSSSS: family code,\n"
                                   "then the 48-bit serial number in hex."),
                    QStringLiteral("[KEY...]"));

  int exit = cli.parse(argc, argv, KESTROVA_VERSION);
  if (exit >= 0) return exit;
  options.repeat = cli.isSet(QStringLiteral("repeat"));
  options.split = cli.isSet(QStringLiteral("split"));
  options.link = cli.value(QStringLiteral("link")).toStdString();
  if (cli.isSet(QStringLiteral("number"))) {
    const auto number = cli.number(QStringLiteral("number"), 0, 255, &exit);
    if (!number) return exit;
    options.number = static_cast<std::uint8_t>(*number);
  }
  if (cli.isSet(QStringLiteral("interval"))) {
    const auto interval = cli.number(QStringLiteral("interval"), 1, 3600000, &exit);
    if (!interval) return exit;
    options.intervalMs = static_cast<int>(*interval);
  }

  QStringList items = ItemsInOrder(cli.arguments());
  if (items.isEmpty()) {
    for (const auto& key : DefaultKeys()) items << QString::fromStdString(key);
  }
  for (const QString& item : items) {
    const std::string text = item.toStdString();
    if (item.startsWith(kRaw + QLatin1Char(':'))) {
      const auto bytes = ParseHexBytes(text.substr(4));
      if (!bytes || bytes->empty()) return cli.fail(QStringLiteral("--raw takes hex bytes: ") + item.mid(4));
      options.items.push_back({"raw", *bytes});
      continue;
    }
    // The number is the reader's own, the same for every key.
    const auto reply = ReplyForKey(text, options.number);
    if (!reply) return cli.fail(QStringLiteral("not a key name (FF-SSSSSSSSSSSS): ") + item);
    options.items.push_back({text, {reply->begin(), reply->end()}});
  }
  return -1;
}
