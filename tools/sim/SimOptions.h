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
  std::uint8_t number = 1;      // the value under "№"
  int intervalMs = 1000;        // between two items
  bool repeat = false;          // start again after the last item
  bool split = false;           // send each item in two parts
  bool help = false;
  std::vector<SimItem> items;   // in the order given; the default keys if none
};

// Fills options from the command line; false with *error set on bad input.
bool ParseSimOptions(int argc, char** argv, SimOptions& options, std::string* error);

const char* SimUsage();
