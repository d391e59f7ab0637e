#pragma once
// Which boot of the machine this is, and the time since it: what tells a
// clock set by hand from time that passed. Both come from the system itself,
// never from the wall clock a test (faketime) or a user moves.
#include <cstdint>
#include <string>

struct BootReading {
  std::string boot;      // this boot's identity; empty when unknown
  std::int64_t upMs = 0;  // time since that boot
};

BootReading ReadBoot();
