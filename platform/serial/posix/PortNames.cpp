/*
 * Gives the POSIX default device, counting from zero: 3 becomes /dev/ttyS2.
 */
#include "PortMap.h"

std::string PortMap::DefaultDevice(int number) {
  return kDefaultDevicePrefix + std::to_string(number - 1);
}
