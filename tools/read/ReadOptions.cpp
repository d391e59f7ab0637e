/*
 * Turns the command line into a ReadOptions, or into the exit code the program ends with. The
 * arguments are first rewritten so that --w1 can go without a value, then parsed against one
 * option table, then handed to a row of reader functions that fill the options. The readers share
 * one convention: -1 lets the next one run, and 0 or more ends the parsing at once. The same
 * table, unparsed, also yields the options whose values name files or programs.
 */
#include "ReadOptions.h"

#include <cstdlib>
#include <vector>

#include "CommandLine.h"
#include "Hook.h"
#include "PortOptions.h"
#include "ReadOptionGroups.h"
#include "ReaderSystem.h"
#include "W1Source.h"

namespace {

const char kPort[] = "port";
const char kSpeed[] = "speed";
const char kCount[] = "count";
const char kFormat[] = "format";
const char kKeys[] = "keys";
const char kHold[] = "hold";
const char kExec[] = "exec";
const char kExecTimeout[] = "exec-timeout";
const char kReconnect[] = "reconnect";
const char kOwserver[] = "owserver";
const char kW1[] = "w1";
const char kW1Folder[] = "w1-folder";
const char kInterval[] = "interval";
const char kFamily[] = "family";
const char kListPorts[] = "list-ports";
const char kInstallService[] = "install-service";
const char kRemoveService[] = "remove-service";

// "--w1" takes its folder only when one follows; "--w1=DIR" works too.
std::vector<std::string> SplitW1Value(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  for (auto& arg : args) {
    if (arg.rfind("--w1=", 0) == 0) arg = "--w1-folder=" + arg.substr(5);
  }
  // A --w1 at the end, or before another option, stays a bare flag: in --w1 --count 5 it means the
  // default folder, while in --w1 /mnt/w1 it becomes --w1-folder and the path stays in place as
  // its value. A folder whose name begins with a dash needs the = form.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--w1" && !args[i + 1].empty() && args[i + 1][0] != '-') {
      args[i] = "--w1-folder";
    }
  }
  return args;
}

void DeclareSourceOptions(CommandLine& cli) {
  cli.add({kPort, "Read from COM1 (default) or COM2.", "1|2"});
  cli.add({kSpeed, "9600 (default), 14400 or 19200 bit/s.", "S"});
  AddPortOptions(cli);
  cli.add({kOwserver, "Read the 1-Wire bus through owserver (port 4304 unless given).", "HOST[:PORT]"});
  // What this system has not got stays out of its --help; Unavailable()
  // refuses it with one line when given.
  cli.add({kW1,
           !SystemHasW1Bus() ? std::string()
                             : std::string("Read the kernel's w1 bus in DIR (default ") + W1Source::kDefaultFolder + "): --w1 [DIR].",
           ""});
  cli.add({kW1Folder, "", "DIR"});  // --w1 DIR, as SplitW1Value passes it
  cli.add({kInterval, !SystemHasW1Bus() ? "List owserver's bus every MS ms (default 400)."
                                        : "List owserver's or the w1 bus every MS ms (default 400).",
           "MS"});
  cli.add({kListPorts, "List the serial ports this machine has (what --com1 takes), then end.", ""});
  if (SystemHasServiceVerbs()) {
    // Taken by the Windows main before the rest, when they come first.
    cli.add({kInstallService, "Install the Windows service NAME, which runs with the options that follow "
                              "(they come after NAME), then end.", "NAME"});
    cli.add({kRemoveService, "Stop and remove the Windows service NAME, then end.", "NAME"});
  }
  cli.add({kReconnect, "When the device is lost, try to open it again every SECONDS instead of exiting.",
           "SECONDS"});
}

void DeclareEventOptions(CommandLine& cli) {
  cli.add({kCount, "Stop after N events.", "N"});
  cli.add({kFormat, "text (default: the window's lines), json (JSON Lines) or csv.", "F"});
  // The File mark here and the Program mark on --exec are what ReadNamingOptions picks out. An
  // option that takes a path but lacks a mark would keep a relative name when a Windows service is
  // installed.
  cli.add({kKeys, "A key book: a w1 name and a name on each line.", "FILE", CommandLine::Names::File});
  cli.add({kFamily, "Only devices of these families count, as hex codes: 01,0C "
                    "(default: all but the USB adapter's own ID chip, family 81).", "LIST"});
  cli.add({kHold, "Replies of a key less than MS ms after its last one are one touch "
                  "(default 0: every reply).", "MS"});
  cli.add({kExec, "Run PROGRAM for each event, the JSON record on its standard input "
                  "and the fields in KESTROVA_* variables.", "PROGRAM", CommandLine::Names::Program});
  cli.add({kExecTimeout, "Kill a hook that runs longer (default 30).", "SECONDS"});
}

// The serial reader's port and speed.
int ReadSerialOptions(const CommandLine& cli, ReadOptions& options) {
  if (cli.isSet(kPort)) {
    const auto port = CommandLine::decimal(cli.value(kPort), 1, 2);
    if (!port) return cli.fail("--port takes 1 or 2: " + cli.value(kPort));
    options.port = static_cast<int>(*port);
  }
  if (cli.isSet(kSpeed)) {
    const std::string text = cli.value(kSpeed);
    const auto speed = CommandLine::decimal(text, 9600, 19200);
    // The range alone would let 10000 through, so the three speeds are also compared one by one.
    if (!speed || (*speed != 9600 && *speed != 14400 && *speed != 19200)) {
      return cli.fail("--speed takes 9600, 14400 or 19200: " + text);
    }
    options.speed = static_cast<int>(*speed);
  }
  return ReadPortOptions(cli, options.ports);
}

// owserver or the w1 bus, in place of the serial reader.
int ReadBusOptions(const CommandLine& cli, ReadOptions& options) {
  options.owserver = cli.value(kOwserver);
  // isSet tells an empty host, which is refused, from an option not given at all.
  if (cli.isSet(kOwserver) && options.owserver.empty()) return cli.fail("--owserver needs a host");
  if (cli.isSet(kW1Folder)) {
    options.w1Folder = cli.value(kW1Folder);
    if (options.w1Folder.empty()) return cli.fail("--w1 needs a folder");
  } else if (cli.isSet(kW1)) {
    // Filled in even for the default, since a non-empty w1Folder is what marks the w1 bus as
    // chosen in the tests below.
    options.w1Folder = W1Source::kDefaultFolder;
  }
  if (!options.owserver.empty() && !options.w1Folder.empty()) {
    return cli.fail("--owserver and --w1 are two sources: choose one");
  }
  const bool bus = !options.owserver.empty() || !options.w1Folder.empty();
  // A serial option beside a bus would be silently ignored: say so instead.
  for (const char* serial : {kPort, kSpeed, "com1", "com2"}) {
    if (bus && cli.isSet(serial)) {
      // At most one of the two is set by now, so an empty owserver means that the bus is --w1.
      return cli.fail(std::string("--") + serial + " is for the serial reader, not for --" +
                      (options.owserver.empty() ? kW1 : kOwserver));
    }
  }
  if (cli.isSet(kInterval)) {
    if (!bus) return cli.fail("--interval goes with --owserver or --w1");
    int exit = -1;
    // From 10 ms to one hour; on a refused value exit carries the code to return.
    const auto ms = cli.number(kInterval, 10, 3600000, &exit);
    if (!ms) return exit;
    options.interval = std::chrono::milliseconds(*ms);
  }
  return -1;
}

// --family 01,0C: hex codes of one or two digits, white space around each.
bool ParseFamilies(const std::string& list, std::set<std::uint8_t>* families) {
  std::size_t start = 0;
  for (;;) {
    // With no comma left, find gives npos and min brings it down to the list's size, which marks
    // the last code. For 01,0C the first round ends at 2 and inserts 1; the second starts at 3,
    // ends at 5 and inserts 12. After a trailing comma the next code is empty, so the list is
    // refused.
    const std::size_t end = std::min(list.find(',', start), list.size());
    std::string code = list.substr(start, end - start);
    // On a code of nothing but blanks find_first_not_of gives npos, which erases it all; on the
    // next line npos + 1 wraps to 0 and there is nothing more to erase.
    code.erase(0, code.find_first_not_of(" \t"));
    code.erase(code.find_last_not_of(" \t") + 1);
    if (code.empty() || code.size() > 2 || code.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return false;
    }
    // Two hex digits reach at most FF, 255, so the cast to a byte loses nothing; a code listed
    // twice is kept once.
    families->insert(static_cast<std::uint8_t>(std::strtoul(code.c_str(), nullptr, 16)));
    if (end == list.size()) return true;
    start = end + 1;
  }
}

int ReadEventOptions(const CommandLine& cli, ReadOptions& options) {
  int exit = -1;
  if (cli.isSet(kCount)) {
    // At least 1, since 0 in ReadOptions means reading until stopped and is had by leaving the
    // option out. --reconnect below refuses 0 for a like reason.
    const auto count = cli.number(kCount, 1, 1000000000, &exit);
    if (!count) return exit;
    options.count = *count;
  }
  if (cli.isSet(kFormat)) {
    options.format = cli.value(kFormat);
    if (options.format != "text" && options.format != "json" && options.format != "csv" && options.format != "book") {
      return cli.fail("--format takes text, json or csv (or book, with --seen): " + cli.value(kFormat));
    }
  }
  options.keysFile = cli.value(kKeys);
  if (cli.isSet(kFamily) && !ParseFamilies(cli.value(kFamily), &options.families)) {
    return cli.fail("--family takes hex family codes such as 01,0C: " + cli.value(kFamily));
  }
  if (cli.isSet(kHold)) {
    const auto hold = cli.number(kHold, 0, 86400000, &exit);
    if (!hold) return exit;
    options.hold = std::chrono::milliseconds(*hold);
  }
  if (cli.isSet(kExec)) {
    options.execProgram = cli.value(kExec);
    if (options.execProgram.empty()) return cli.fail("--exec needs a program");
    // Found now, not at the first key: a hook that cannot run is a setting
    // to mend before the service starts.
    if (std::string why; !Hook::findProgram(options.execProgram, &why)) {
      return cli.fail("cannot run the hook " + options.execProgram + ": " + why);
    }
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

// Builds the whole table anew for each caller. ParseReadOptions and ReadNamingOptions both go
// through here, so an option added to a group is known to both.
CommandLine ReadCommandLine() {
  CommandLine cli("kestrova-read",
                  "Turns the key reader on and writes an event for every key that\n"
                  "touches it, until N events were written or it is stopped.");
  DeclareSourceOptions(cli);
  DeclareEventOptions(cli);
  DeclareDoorCheckOptions(cli);
  DeclareMqttOptions(cli);
  DeclareJournalOptions(cli);
  DeclareDoorOptions(cli);
  return cli;
}

}  // namespace

std::vector<NamingOption> ReadNamingOptions() {
  const CommandLine cli = ReadCommandLine();
  std::vector<NamingOption> naming;
  for (const CommandLine::Option& option : cli.options()) {
    if (option.names != CommandLine::Names::Nothing) {
      naming.push_back({option.name, option.names == CommandLine::Names::Program});
    }
  }
  return naming;
}

int ParseReadOptions(int argc, char** argv, ReadOptions& options) {
  std::vector<std::string> args = SplitW1Value(argc, argv);
  std::vector<char*> argp;
  // argp points into the strings of args, so args must neither grow nor go away while argp is in
  // use.
  for (auto& arg : args) argp.push_back(arg.data());
  CommandLine cli = ReadCommandLine();
  if (const int exit = cli.parse(static_cast<int>(argp.size()), argp.data(), KESTROVA_VERSION); exit >= 0) {
    return exit;
  }
  if (!cli.positional().empty()) {
    return cli.fail("unexpected argument: " + cli.positional().front());
  }
  options.listPorts = cli.isSet(kListPorts);
  for (const char* service : {kInstallService, kRemoveService}) {
    // The system is asked first: where it has no service verbs these options were not declared,
    // and isSet is not called for them.
    if (SystemHasServiceVerbs() && cli.isSet(service)) return cli.fail(std::string("--") + service + " NAME comes first");
  }
  // The first reader to refuse ends the loop with options already partly filled, so a caller must
  // not use them unless -1 comes back. The readers run even with --list-ports, which therefore
  // still fails beside a bad option. Each must keep this one signature, or the list has no common
  // type.
  for (const auto read : {&ReadSerialOptions, &ReadBusOptions, &ReadEventOptions, &ReadDoorCheckOptions,
                          &ReadMqttOptions, &ReadJournalOptions, &ReadDoorOptions}) {
    if (const int exit = read(cli, options); exit >= 0) return exit;
  }
  return -1;
}
