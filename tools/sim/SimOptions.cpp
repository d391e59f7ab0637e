/*
 * Turns the simulator's command line into SimOptions. CommandLine parses the options first; the
 * arguments are then walked a second time, because keys and raw bytes must keep their common
 * order. That walk yields one list of text items, and each becomes a SimItem: raw hex through
 * ParseHexBytes, a key name through ReplyForKey. A bad value ends the work at once with an exit
 * code, leaving the options filled only so far.
 */
#include "SimOptions.h"

#include <algorithm>
#include <cstdlib>

#include "CommandLine.h"
#include "KeyReply.h"

namespace {

const char kRaw[] = "raw";

// The keys and --raw items in the order they stand on the command line:
// raw bytes go out in their turn among the keys, as "raw:HEX".
std::vector<std::string> ItemsInOrder(const std::vector<std::string>& arguments) {
  // Must name each option, apart from --raw, that takes a value as a separate argument: one left
  // out would have its value taken for a key.
  const std::vector<std::string> valued = {"--link", "--number", "--interval", "--group", "--mode"};
  std::vector<std::string> items;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // An empty argument and a lone "-" count as items too, and after "--" so does everything.
    if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
      items.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--raw") {
      if (++i < arguments.size()) items.push_back(std::string(kRaw) + ":" + arguments[i]);
    } else if (arg.rfind("--raw=", 0) == 0) {
      items.push_back(std::string(kRaw) + ":" + arg.substr(6));
    } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      // Skips the value. "--number=7" carries its own, matches nothing in the list and skips
      // nothing.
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
  CommandLine cli("kestrova-sim",
                  "A simulated key reader on a pseudo-terminal. Prints the path of the\n"
                  "device to open, waits for the wake byte 0x55, then sends one 9-byte\n"
                  "reply per key. Every wake byte starts the keys again from the first.");
  cli.add({kRaw, "Send these bytes as they are, in their turn among the keys.", "HEX"});
  cli.add({"number", "The value the reader sends for the \"No\" column (default 1).", "N"});
  cli.add({"interval", "Time between two keys (default 1000).", "MS"});
  cli.add({"repeat", "Start again after the last key.", ""});
  cli.add({"split", "Send each reply in two parts, 200 ms apart.", ""});
  cli.add({"link", "Also make PATH a symbolic link to the device.", "PATH"});
  cli.add({"group", "Give the device to this group, readable and writable by it (mode 0660 unless --mode says).",
           "NAME"});
  cli.add({"mode", "The device's permission bits, in octal (0660, 0666, ...).", "OCTAL"});
  cli.addPositional("KEY",
                    "A key named as Linux's w1 names it, FF-SSSSSSSSSSSS: family code, "
                    "then the 48-bit serial number in hex.",
                    "[KEY...]");

  int exit = cli.parse(argc, argv, KESTROVA_VERSION);
  if (exit >= 0) return exit;
  options.repeat = cli.isSet("repeat");
  options.split = cli.isSet("split");
  options.link = cli.value("link");
  options.group = cli.value("group");
  if (cli.isSet("mode")) {
    const std::string text = cli.value("mode");
    char* end = nullptr;
    const long mode = text.empty() ? -1 : std::strtol(text.c_str(), &end, 8);
    // A null end means empty text, and a leftover character means a digit that is not octal:
    // "0660" gives 432, while "0680" stops at the 8 and is refused.
    if (end == nullptr || *end != '\0' || mode < 0 || mode > 0777) {
      return cli.fail("--mode takes permission bits in octal, 0000 to 0777: " + text);
    }
    options.mode = static_cast<int>(mode);
  } else if (!options.group.empty()) {
    // A group without --mode gets group access; with neither option the mode stays -1.
    options.mode = 0660;
  }
  // Settled before the items are built, since ReplyForKey writes the number into each reply.
  if (cli.isSet("number")) {
    const auto number = cli.number("number", 0, 255, &exit);
    if (!number) return exit;
    options.number = static_cast<std::uint8_t>(*number);
  }
  if (cli.isSet("interval")) {
    const auto interval = cli.number("interval", 1, 3600000, &exit);
    if (!interval) return exit;
    options.intervalMs = static_cast<int>(*interval);
  }

  std::vector<std::string> items = ItemsInOrder(cli.arguments());
  // The defaults step in only when neither a key nor raw bytes were given.
  if (items.empty()) items = DefaultKeys();
  const std::string rawTag = std::string(kRaw) + ":";
  for (const std::string& item : items) {
    if (item.rfind(rawTag, 0) == 0) {
      const auto bytes = ParseHexBytes(item.substr(rawTag.size()));
      // Hex that parses to no bytes is refused as well, so no raw item is empty.
      if (!bytes || bytes->empty()) return cli.fail("--raw takes hex bytes: " + item.substr(rawTag.size()));
      options.items.push_back({"raw", *bytes});
      continue;
    }
    // The number is the reader's own, the same for every key.
    const auto reply = ReplyForKey(item, options.number);
    if (!reply) return cli.fail("not a key name (FF-SSSSSSSSSSSS): " + item);
    options.items.push_back({item, {reply->begin(), reply->end()}});
  }
  return -1;
}
