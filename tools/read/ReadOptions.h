#pragma once

#include <string>

#include "PortMap.h"

struct ReadOptions {
  int port = 1;
  int speed = 9600;
  long count = 0;  // lines to print before stopping; 0 reads until stopped
  PortMap ports;
};

// Fills options from the command line. -1 to go on; otherwise the exit code
// (0 after --help or --version, 2 after a bad command line, said on stderr).
int ParseReadOptions(int argc, char** argv, ReadOptions& options);
