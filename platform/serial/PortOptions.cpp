/*
 * Fills a PortMap from a settings file and from the command line, for COM1 and COM2 alone. Both
 * routes end in setDevice(), which overwrites, so for a port named in both the one read last wins.
 * OptionName() gives AddPortOptions() and ReadPortOptions() the same spelling, com1 and com2.
 */
#include "PortOptions.h"

#include <cstdlib>
#include <sstream>

#include "NamedFile.h"

namespace {

// A settings file of a few lines; anything past this is no settings file.
constexpr std::size_t kMaxSettingsFile = 64 * 1024;

std::string OptionName(int number) {
  return "com" + std::to_string(number);
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

void AddPortOptions(CommandLine& cli) {
  for (const int n : {1, 2}) {
    cli.add({OptionName(n),
             "The device that is COM" + std::to_string(n) + " (default " + PortMap::DefaultDevice(n) + ").",
             "DEVICE"});
  }
}

std::string PortSettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder = config != nullptr ? config : "";
  // An empty XDG_CONFIG_HOME counts as not set; without HOME as well, the path starts at /.config.
  if (folder.empty()) {
    const char* home = std::getenv("HOME");
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  return folder + "/kestrova/kestrova.conf";
}

bool ReadPortSettings(const std::string& fileName, PortMap& ports, std::string* error) {
  std::string why;
  if (NamedFile::KindOf(fileName, &why) == NamedFile::Kind::Missing) return true;
  const auto text = NamedFile::ReadWhole(fileName, kMaxSettingsFile, &why);
  if (!text) {
    *error = "cannot read the settings file " + fileName + ": " + why;
    return false;
  }
  ParsePortSettings(*text, ports);
  return true;
}

void ParsePortSettings(const std::string& text, PortMap& ports) {
  // INI as people write it: [group], key=value, comments after ; or #.
  std::istringstream in(text);
  std::string group;
  for (std::string line; std::getline(in, line);) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A lone "[" fails this test, so size() - 2 below cannot wrap.
    if (line.front() == '[' && line.back() == ']') {
      group = Trimmed(line.substr(1, line.size() - 2));
      continue;
    }
    const auto equals = line.find('=');
    // Keys ahead of the first group header are skipped too, as group is still empty there.
    if (group != "ports" || equals == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, equals));
    std::string value = Trimmed(line.substr(equals + 1));
    // Unquoted after trimming, so blanks inside the quotes stay; the size test keeps a single
    // quote mark from matching as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    for (const int n : {1, 2}) {
      // An empty value leaves the earlier device in place; of repeated keys the last one counts.
      if (key == "COM" + std::to_string(n) && !value.empty()) ports.setDevice(n, value);
    }
  }
}

int ReadPortOptions(const CommandLine& cli, PortMap& ports) {
  for (const int n : {1, 2}) {
    const std::string name = OptionName(n);
    if (!cli.isSet(name)) continue;
    // An empty --com2 stops here with --com1 already applied to ports.
    if (cli.value(name).empty()) return cli.fail("--" + name + " needs a device");
    ports.setDevice(n, cli.value(name));
  }
  return -1;
}
