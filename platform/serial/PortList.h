#pragma once
// The serial ports this machine has, for --list-ports: found by name in
// what the system lists. On POSIX never opened (opening a port can wait,
// or reset what hangs on it); on Windows, which names ports that are not
// there (Wine names every port of its prefix), each is opened and asked
// for its line settings, a few seconds at most, nothing written or set.
#include <string>
#include <vector>

struct SerialPortEntry {
  std::string device;  // what --com1 takes: COM3, /dev/ttyUSB0
  std::string about;   // a friendly name or a stable link, when the system has one
};

// In the order of their names. On POSIX `root` stands before /sys and /dev
// and before the names given (a test's own tree, whose devices are plain
// files of its own); on Windows it is not used.
std::vector<SerialPortEntry> ListSerialPorts(const std::string& root = "");
