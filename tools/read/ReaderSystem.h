#pragma once

// What kestrova-read can do on the system it is built for: the kernel's w1
// bus on Linux, TLS to the broker where libmosquitto has it, services it
// installs itself on Windows (posix/ReaderSystem.cpp, windows/).
#include <functional>
#include <string>

#include "KeySource.h"
#include "ReadOptions.h"

// What this system has; what it has not got stays out of --help.
bool SystemHasW1Bus();
bool SystemHasMqttTls();
// Lines of a GPIO chip for the door (Linux's character device).
bool SystemHasGpio();
// --install-service NAME and --remove-service NAME, taken by the main.
bool SystemHasServiceVerbs();

// The options that need what this system has not got, said in one line;
// empty when none.
std::string Unavailable(const ReadOptions& options);

// Reads with `read` from the source the options name: the serial reader,
// owserver, or a bus only this system has. The exit code: `read`'s, or 2
// when the source cannot be made.
int ReadFromSource(const ReadOptions& options, const std::function<int(KeySource&)>& read);
