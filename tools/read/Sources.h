#pragma once

#include <functional>

#include "KeyBookFile.h"
#include "KeySource.h"
#include "ReadOptions.h"

// kestrova-read's sources and listings, the same on every system: what
// each system's main adds (the kernel's w1 bus, the broker) stays there.

// Reads with `read` from owserver or the serial reader, as the options say.
// The exit code: `read`'s, or 2 when the source cannot be made.
int ReadSerialOrOwserver(const ReadOptions& options, const std::function<int(KeySource&)>& read);

// --list-ports: the serial ports, one a line (the device, then what the
// system calls it), then the end.
int ListPorts();

// --seen: the journal's keys, named from the book, then the end.
int ListSeen(const ReadOptions& options, KeyBookFile* book);
