#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One thing the simulated reader sends: a key's reply, or raw bytes.
struct SimItem {
  std::string label;  // the key's w1 name, or "raw"
  std::vector<std::uint8_t> bytes;
};

struct SimOptions {
  std::string link;             // a symbolic link to make to the device end
  std::string group;            // the group to give the device end; empty: left as it is
  int mode = -1;                // the device end's permission bits; -1: left as they are
  std::uint8_t number = 1;      // the value under "№"
  int intervalMs = 1000;        // between two items
  bool repeat = false;          // start again after the last item
  bool split = false;           // send each item in two parts
  std::vector<SimItem> items;   // in the order given; the default keys if none
};

// The keys the simulator sends when none are named, each with the CRC the
// key itself holds.
const std::vector<std::string>& DefaultKeys();

// Fills options from the command line. -1 to go on; otherwise the exit code
// (0 after --help, 2 after a bad command line, said on stderr).
int ParseSimOptions(int argc, char** argv, SimOptions& options);
