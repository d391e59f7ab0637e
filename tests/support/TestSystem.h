#pragma once

#include <string>

// What a test needs of the system it runs on, one file each per system
// (posix/, windows/): a time zone for the process, a fresh folder.
namespace TestSystem {

// Sets TZ ("EET-2": two hours east of UTC) and has the C library read it.
void UseZone(const char* zone);
// A new empty folder under the system's temporary folder.
std::string MakeFolder();

}  // namespace TestSystem
