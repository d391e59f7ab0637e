#include "PortMap.h"

// Windows names its ports itself: our COM1 is its COM1 unless named
// otherwise (--com1 COM3).
std::string PortMap::DefaultDevice(int number) {
  return "COM" + std::to_string(number);
}
