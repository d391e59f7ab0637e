/*
 * Sets the process's time zone and makes uniquely named temporary folders.
 */
#include "TestSystem.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace TestSystem {

void UseZone(const char* zone) {
  setenv("TZ", zone, 1);
  tzset();
}

std::string MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrova-test.XXXXXX").string();
  // mkdtemp replaces the X's inside pattern itself; a failure gives an empty string.
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace TestSystem
