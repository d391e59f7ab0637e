#pragma once

#include <string>

#include "CommandLine.h"
#include "PortMap.h"

// --com1 DEVICE and --com2 DEVICE, the same in every program that opens the
// reader: which device each COM name stands for.
void AddPortOptions(CommandLine& cli);

// The window's own settings file: $XDG_CONFIG_HOME/kestrova/kestrova.conf,
// or ~/.config/kestrova/kestrova.conf when XDG_CONFIG_HOME is not set.
std::string PortSettingsFile();

// Names the devices in a settings file (INI), keys COM1 and COM2 in the
// group [ports]:
//   [ports]
//   COM1=/dev/ttyUSB0
// A file that is not there names none. One that is there but cannot be
// read (a FIFO, a folder, a device, larger than any settings file) is
// false with *error set, and names none.
bool ReadPortSettings(const std::string& fileName, PortMap& ports, std::string* error);
// The same from the file's text.
void ParsePortSettings(const std::string& text, PortMap& ports);

// Names the devices given on the command line. -1 to go on; otherwise the
// exit code of a bad value, said on stderr.
int ReadPortOptions(const CommandLine& cli, PortMap& ports);
