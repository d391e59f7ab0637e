#include "SimOptions.h"

#include <cstdlib>

#include "KeyReply.h"

namespace {

// A few keys of common families, each with the CRC the key itself holds.
constexpr const char* kDefaultKeys[] = {
    "01-0000016B8E22",  // DS1990
    "0C-000000A1B2C3",  // DS1996
    "08-00000042F00D",  // DS1992
    "10-0008019E3B5A",  // DS1920
};

bool ParseInt(const std::string& text, long min, long max, long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || parsed < min || parsed > max) return false;
  *value = parsed;
  return true;
}

bool AddKey(const std::string& name, SimOptions& options, std::string* error) {
  // The number is filled in once all options are known.
  const auto reply = ReplyForKey(name, 0);
  if (!reply) {
    *error = "not a key name (FF-SSSSSSSSSSSS): " + name;
    return false;
  }
  options.items.push_back({name, {reply->begin(), reply->end()}});
  return true;
}

}  // namespace

const char* SimUsage() {
  return "usage: kestrova-sim [--link PATH] [--number N] [--interval MS] [--repeat]\n"
         "                    [--split] [--raw HEX]... [KEY]...\n"
         "\n"
         "A simulated key reader on a pseudo-terminal. Prints the path of the\n"
         "device to open, waits for the wake byte 0x55, then sends one 9-byte\n"
         "reply per key. Every wake byte starts the keys again from the first.\n"
         "\n"
         "  KEY            a key named as Linux's w1 names it, FF-SSSSSSSSSSSS:\n"
         "                 family code, then the 48-bit serial number in hex\n"
         "  --raw HEX      send these bytes as they are, in their turn among the keys\n"
         "  --number N     the value the reader sends for the \"No\" column (default 1)\n"
         "  --interval MS  time between two keys (default 1000)\n"
         "  --repeat       start again after the last key\n"
         "  --split        send each reply in two parts, 200 ms apart\n"
         "  --link PATH    also make PATH a symbolic link to the device\n"
         "  --help         show this text\n";
}

bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--repeat") {
      options.repeat = true;
    } else if (arg == "--split") {
      options.split = true;
    } else if (arg == "--link") {
      if (!value(&options.link)) return false;
    } else if (arg == "--number") {
      if (!value(&text)) return false;
      if (!ParseInt(text, 0, 255, &number)) {
        *error = "--number takes 0 to 255: " + text;
        return false;
      }
      options.number = static_cast<std::uint8_t>(number);
    } else if (arg == "--interval") {
      if (!value(&text)) return false;
      if (!ParseInt(text, 1, 3600000, &number)) {
        *error = "--interval takes 1 to 3600000 ms: " + text;
        return false;
      }
      options.intervalMs = static_cast<int>(number);
    } else if (arg == "--raw") {
      if (!value(&text)) return false;
      const auto bytes = ParseHexBytes(text);
      if (!bytes || bytes->empty()) {
        *error = "--raw takes hex bytes: " + text;
        return false;
      }
      options.items.push_back({"raw", *bytes});
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option: " + arg;
      return false;
    } else if (!AddKey(arg, options, error)) {
      return false;
    }
  }
  if (options.items.empty()) {
    for (const char* key : kDefaultKeys) {
      AddKey(key, options, error);
    }
  }
  for (auto& item : options.items) {
    if (item.label != "raw") {
      item.bytes[8] = options.number;
    }
  }
  return true;
}
