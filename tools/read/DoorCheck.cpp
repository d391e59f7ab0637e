/*
 * Answers, without touching a lock, whether the door would open for one key at one moment.
 * ReadDoorCheckOptions validates the key name and the time and stores them in ReadOptions.
 * DoorCheck then judges the key with a DoorPolicy of its own, prints one line and turns the
 * verdict into the exit status. DoorCheck dereferences the parsed key unchecked, so it may run
 * only after ReadDoorCheckOptions has accepted the options.
 */
#include "DoorCheck.h"

#include <chrono>
#include <cstdio>
#include <iostream>

#include "DoorPolicy.h"
#include "EventRecord.h"
#include "ReadOptionGroups.h"
#include "Since.h"

namespace {

const char kDoorCheck[] = "door-check";
const char kAt[] = "at";

std::string Day(int yyyymmdd) {
  char text[16];
  // Splits the number by place: 20261218 gives 2026, then 202612 % 100 = 12, then 18.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
  return text;
}

// Why, in the book's words.
std::string Why(const AccessVerdict& verdict, const AccessRules* rules) {
  // Only None copes with null rules. NotYet and Expired dereference the rules and their date, so a
  // verdict with either reason has to come with both.
  switch (verdict.reason) {
    case AccessReason::None:
      return rules ? "its rules let it open now" : "in the book with no rules: it opens at any time";
    case AccessReason::Unknown:
      return "not in the key book";
    case AccessReason::Off:
      return "the book says off for it";
    case AccessReason::Hours:
      return "outside its hours";
    case AccessReason::NotYet:
      return "before its first day, " + Day(*rules->from);
    case AccessReason::Expired:
      return "after its last day, " + Day(*rules->until);
    case AccessReason::BadCrc:
      return "its CRC does not match";
    case AccessReason::LockedOut:
      break;
  }
  return "too many denied touches lately";
}

}  // namespace

void DeclareDoorCheckOptions(CommandLine& cli) {
  cli.add({kDoorCheck, "Say what the door would do for the key W1 by the rules of --keys (and why), "
                       "then end: exit 0 when granted, 1 when denied.", "W1"});
  cli.add({kAt, "With --door-check, at this local time in place of now (2026-12-18 08:00).", "TIME"});
}

// Returns -1 to go on; anything else is what cli.fail gave, for the caller to pass on.
int ReadDoorCheckOptions(const CommandLine& cli, ReadOptions& options) {
  if (cli.isSet(kAt) && !cli.isSet(kDoorCheck)) return cli.fail("--at goes with --door-check");
  if (!cli.isSet(kDoorCheck)) return -1;
  options.doorCheck = cli.value(kDoorCheck);
  if (!KeyFromW1Name(options.doorCheck) && !KeyFromOwfsName(options.doorCheck)) {
    return cli.fail("--door-check takes a key's w1 name (01-0000016b8e22): " + options.doorCheck);
  }
  if (options.keysFile.empty()) return cli.fail("--door-check needs the key book: --keys FILE");
  if (cli.isSet(kAt)) {
    // A local date and time as --since takes them; no age.
    const std::string at = cli.value(kAt);
    // An age such as 2h holds one of these letters, so it is turned down before ParseSince sees
    // it.
    const auto ms = at.find_first_of("dhm") == std::string::npos ? ParseSince(at, 0) : std::nullopt;
    if (!ms) return cli.fail("--at takes a local date and time that the clocks here show: 2026-12-18 08:00: " + at);
    options.doorCheckAtMs = *ms;
  }
  return -1;
}

int DoorCheck(const ReadOptions& options, const KeyBook* book) {
  auto key = KeyFromW1Name(options.doorCheck);
  if (!key) key = KeyFromOwfsName(options.doorCheck);
  // Tests whether a time was given, not its value, so 0 milliseconds still means the epoch and not
  // now.
  const auto at = options.doorCheckAtMs
                      ? std::chrono::system_clock::time_point(std::chrono::milliseconds(*options.doorCheckAtMs))
                      : std::chrono::system_clock::now();
  // No lockout: one touch, judged alone.
  DoorPolicy policy([book] { return book; }, DoorPolicy::Settings{0});
  const AccessVerdict verdict = policy.judge(*key, at);
  const std::string w1 = W1Name(*key);
  const auto name = book ? book->nameFor(w1) : std::nullopt;
  const AccessRules* rules = book ? book->rulesFor(w1) : nullptr;
  // Keeps the text up to the minute: ten characters of date, one separator, five of time. The
  // separator at index 10 is skipped below and printed as a space.
  const std::string time = IsoLocalTime(at).substr(0, 16);
  std::cout << w1 << (name ? " " + *name : "") << " at " << time.substr(0, 10) << " " << time.substr(11) << ": "
            << AccessText(verdict.access)
            << (verdict.reason == AccessReason::None ? "" : std::string(" (") + AccessReasonText(verdict.reason) + ")")
            << ", " << Why(verdict, rules) << "\n";
  std::cout.flush();
  // Any verdict but Granted ends in 1.
  return verdict.access == Access::Granted ? 0 : 1;
}
