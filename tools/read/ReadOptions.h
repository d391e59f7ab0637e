#pragma once

#include <string>

#include "PortMap.h"

struct ReadOptions {
  int port = 1;
  int speed = 9600;
  long count = 0;  // lines to print before stopping; 0 reads until stopped
  PortMap ports;
  bool help = false;
  bool version = false;
};

// Fills options from the command line; false with *error set on bad input.
bool ParseReadOptions(int argc, char** argv, ReadOptions& options, std::string* error);

const char* ReadUsage();
