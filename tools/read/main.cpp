// kestrova-read: the key reader without a window. Reads keys from a source
// and writes an event for each to standard output, the hook and the broker.
// The run is the same for Windows (RunReader.cpp); what only Linux has, the
// kernel's w1 bus, is in posix/ReaderSystem.cpp.
#include "RunReader.h"

int main(int argc, char** argv) {
  return RunReader(argc, argv);
}
