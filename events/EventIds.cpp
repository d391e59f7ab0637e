/*
 * Draws 16 hex digits at random once per object, then appends a count that starts at 1 for each
 * id.
 */
#include "EventIds.h"

#include <cstdio>
#include <random>

EventIds::EventIds() {
  std::random_device random;
  const std::uint64_t name = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(name));
  run_ = text;
}

std::string EventIds::next() {
  return run_ + "-" + std::to_string(++count_);
}
