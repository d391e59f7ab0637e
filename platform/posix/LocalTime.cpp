/*
 * Splits a time into local fields and its offset in minutes.
 */
#include "LocalTime.h"

LocalTime LocalTimeAt(std::time_t seconds) {
  LocalTime local;
  localtime_r(&seconds, &local.fields);
  local.utcOffsetMinutes = static_cast<int>(local.fields.tm_gmtoff / 60);
  return local;
}
