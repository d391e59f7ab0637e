#pragma once

#include "CommandLine.h"
#include "PortMap.h"

// --com1 DEVICE and --com2 DEVICE, the same in every program that opens the
// reader: which device each COM name stands for.
void AddPortOptions(CommandLine& cli);

// The window's own settings file: $XDG_CONFIG_HOME/kestrova/kestrova.conf,
// or ~/.config/kestrova/kestrova.conf when XDG_CONFIG_HOME is not set.
QString PortSettingsFile();

// Names the devices in a settings file (Qt's INI format), keys COM1 and
// COM2 in the group [ports]:
//   [ports]
//   COM1=/dev/ttyUSB0
// A file that is not there names none.
void ReadPortSettings(const QString& fileName, PortMap& ports);

// Names the devices given on the command line. -1 to go on; otherwise the
// exit code of a bad value, said on stderr.
int ReadPortOptions(const CommandLine& cli, PortMap& ports);
