#include "ReadOptions.h"

#include <cstdlib>

const char* ReadUsage() {
  return "usage: kestrova-read [--port 1|2] [--speed 9600|14400|19200]\n"
         "                     [--com1 DEVICE] [--com2 DEVICE] [--count N]\n"
         "\n"
         "Turns the key reader on and prints one line for every key that touches\n"
         "it, until N lines were printed or it is interrupted.\n"
         "\n"
         "  --port 1|2      read from COM1 (default) or COM2\n"
         "  --speed S       9600 (default), 14400 or 19200 bit/s\n"
         "  --com1 DEVICE   the device that is COM1 (default /dev/ttyS0)\n"
         "  --com2 DEVICE   the device that is COM2 (default /dev/ttyS1)\n"
         "  --count N       stop after N lines\n"
         "  --help          show this text\n"
         "  --version       show the version\n";
}

bool ParseReadOptions(int argc, char** argv, ReadOptions& options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (i + 1 >= argc) {
      *error = arg.rfind("--", 0) == 0 ? arg + " needs a value" : "unexpected argument: " + arg;
      return false;
    }
    const std::string value = argv[++i];
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    const bool isNumber = !value.empty() && *end == '\0';
    if (arg == "--port") {
      if (!isNumber || (number != 1 && number != 2)) {
        *error = "--port takes 1 or 2: " + value;
        return false;
      }
      options.port = static_cast<int>(number);
    } else if (arg == "--speed") {
      if (!isNumber || (number != 9600 && number != 14400 && number != 19200)) {
        *error = "--speed takes 9600, 14400 or 19200: " + value;
        return false;
      }
      options.speed = static_cast<int>(number);
    } else if (arg == "--count") {
      if (!isNumber || number < 1) {
        *error = "--count takes a number from 1: " + value;
        return false;
      }
      options.count = number;
    } else if (arg == "--com1" || arg == "--com2") {
      if (value.empty()) {
        *error = arg + " needs a device";
        return false;
      }
      options.ports.setDevice(arg == "--com1" ? 1 : 2, value);
    } else {
      *error = "unknown option: " + arg;
      return false;
    }
  }
  return true;
}
