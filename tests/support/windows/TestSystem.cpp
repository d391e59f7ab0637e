/*
 * Sets the process's time zone and makes temporary folders under random names.
 */
#include "TestSystem.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

namespace TestSystem {

void UseZone(const char* zone) {
  _putenv_s("TZ", zone);
  _tzset();
}

std::string MakeFolder() {
  std::random_device random;
  for (;;) {
    const auto folder = std::filesystem::temp_directory_path() / ("kestrova-test." + std::to_string(random()));
    // create_directory returns false when the folder already exists, so a taken name leads to
    // another draw; other errors throw.
    if (std::filesystem::create_directory(folder)) return folder.string();
  }
}

}  // namespace TestSystem
