#pragma once

#include "CommandLine.h"
#include "PortMap.h"

// --com1 DEVICE and --com2 DEVICE, the same in every program that opens the
// reader: which device each COM name stands for.
void AddPortOptions(CommandLine& cli);

// Names the devices given on the command line. -1 to go on; otherwise the
// exit code of a bad value, said on stderr.
int ReadPortOptions(const CommandLine& cli, PortMap& ports);
