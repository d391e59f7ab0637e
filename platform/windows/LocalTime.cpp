#include "LocalTime.h"

namespace {

// The zone's offset at a moment Windows' C library can convert (from 1970).
int OffsetMinutesAt(std::time_t seconds, std::tm* fields) {
  localtime_s(fields, &seconds);
  // The local fields read as if they were UTC, less the moment itself.
  std::tm asUtc = *fields;
  return static_cast<int>((_mkgmtime(&asUtc) - seconds) / 60);
}

// The calendar fields of a UTC moment, any year (days to civil date, as in
// H. Hinnant's chrono algorithms), for moments the C library refuses.
std::tm UtcFields(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  std::tm fields{};
  fields.tm_year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0) - 1900);
  fields.tm_mon = static_cast<int>(month - 1);
  fields.tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  fields.tm_hour = static_cast<int>(rest / 3600);
  fields.tm_min = static_cast<int>(rest % 3600 / 60);
  fields.tm_sec = static_cast<int>(rest % 60);
  return fields;
}

}  // namespace

LocalTime LocalTimeAt(std::time_t seconds) {
  LocalTime local;
  if (seconds >= 2 * 86400) {
    local.utcOffsetMinutes = OffsetMinutesAt(seconds, &local.fields);
    return local;
  }
  // Before 1970 (a clock that was never set): the zone as it stood in the
  // first days Windows can convert.
  std::tm ignored{};
  local.utcOffsetMinutes = OffsetMinutesAt(2 * 86400, &ignored);
  local.fields = UtcFields(static_cast<long long>(seconds) + local.utcOffsetMinutes * 60LL);
  return local;
}
