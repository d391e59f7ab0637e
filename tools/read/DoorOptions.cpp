// kestrova-read's options for the door: the lock, its release, its inputs
// and the lockout.
#include <cstdio>

#include "ReadOptionGroups.h"
#include "ReaderSystem.h"

namespace {

const char kDoor[] = "door";
const char kDoorOpen[] = "door-open";
const char kDoorExit[] = "door-exit";
const char kDoorContact[] = "door-contact";
const char kDoorHeld[] = "door-held";
const char kDoorLockout[] = "door-lockout";

// The inputs are a Linux board's GPIO lines: they stay out of the --help
// of a system without them, and MakeDoorInput refuses them there with one
// line.
std::string WhereGpio(const char* help) {
  return SystemHasGpio() ? std::string(help) : std::string();
}

// Seconds with up to three decimals, "0.2" to "60"; none for anything else.
std::optional<std::chrono::milliseconds> Seconds(const std::string& text) {
  // The digits after the dot are read as a whole number and scaled by how many there are. "2.25"
  // gives 2 and 25; one step makes 25 into 250, so the result is 2250 ms.
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string part = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  // Both sides of a dot need digits: "5." and ".5" are refused, and so is "1.2345", which is finer
  // than a millisecond.
  if ((dot != std::string::npos && (part.empty() || part.size() > 3)) || whole.empty()) return std::nullopt;
  // This bound is wider than --door-open allows; the caller narrows the range itself.
  const auto seconds = CommandLine::decimal(whole, 0, 86400);
  const auto fraction = part.empty() ? std::optional<long>(0) : CommandLine::decimal(part, 0, 999);
  if (!seconds || !fraction) return std::nullopt;
  long ms = *fraction;
  // Runs once for each missing decimal: "0.2" goes from 2 to 20 to 200, while three decimals need
  // no step.
  for (std::size_t i = part.size(); i < 3; ++i) ms *= 10;
  return std::chrono::milliseconds(*seconds * 1000 + ms);
}

// N:WITHIN:FOR: N denied touches within WITHIN seconds deny all for FOR.
bool Lockout(const std::string& text, DoorOptions& door) {
  const auto first = text.find(':');
  // With no first colon, npos is carried over, so the single test below catches both a missing
  // first and a missing second colon.
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return false;
  const auto n = CommandLine::decimal(text.substr(0, first), 1, 1000);
  const auto within = CommandLine::decimal(text.substr(first + 1, second - first - 1), 1, 86400);
  const auto lasts = CommandLine::decimal(text.substr(second + 1), 1, 86400);
  // The fields of door are written only once all three numbers are good, so a bad text leaves the
  // earlier settings whole.
  if (!n || !within || !lasts) return false;
  door.lockoutDenials = static_cast<int>(*n);
  door.lockoutWindow = std::chrono::seconds(*within);
  door.lockoutFor = std::chrono::seconds(*lasts);
  return true;
}

}  // namespace

void DeclareDoorOptions(CommandLine& cli) {
  cli.add({kDoor, !SystemHasGpio() ? "Drive a door's lock: a granted key releases it (see kestrova-keys(5)). "
                             "relay:COMn[:CHANNEL], an LCUS USB relay."
                           : "Drive a door's lock: a granted key releases it (see kestrova-keys(5)). "
                             "gpio:CHIP:LINE[:active-low] or relay:DEVICE[:CHANNEL], an LCUS USB relay.",
           "OUTPUT"});
  cli.add({kDoorOpen, "A grant releases the lock for SECONDS, 0.2 to 60 (default 3).", "SECONDS"});
  cli.add({kDoorExit, WhereGpio("An exit button on gpio:CHIP:LINE[:active-low]: releases the lock."), "INPUT"});
  cli.add({kDoorContact, WhereGpio("The door's contact on gpio:CHIP:LINE[:active-low] (active: open)."),
           "INPUT"});
  cli.add({kDoorHeld, WhereGpio("A door open longer than SECONDS is held open (default 30)."), "SECONDS"});
  cli.add({kDoorLockout, "N denied touches within WITHIN seconds deny every touch for FOR seconds "
                         "(default 5:60:60).", "N:WITHIN:FOR"});
}

// The order matters: the lock is parsed first because the other options depend on it, and the
// contact before --door-held, which needs it. Returns -1 to go on, otherwise the status to exit
// with.
int ReadDoorOptions(const CommandLine& cli, ReadOptions& options) {
  DoorOptions& door = options.door;
  std::string error;
  if (cli.isSet(kDoor)) {
    door.lock = ParseDoorOutput(cli.value(kDoor), &error);
    if (!door.lock) return cli.fail("--door takes " + error);
  }
  // One pass refuses each option that means nothing without a lock, before its value is looked at.
  for (const char* needsDoor : {kDoorOpen, kDoorExit, kDoorContact, kDoorHeld, kDoorLockout}) {
    if (cli.isSet(needsDoor) && !door.lock) return cli.fail(std::string("--") + needsDoor + " goes with --door");
  }
  if (cli.isSet(kDoorOpen)) {
    const auto open = Seconds(cli.value(kDoorOpen));
    // Both ends are included: 0.2 is 200 ms and passes, 60.001 is 60001 ms and is refused.
    if (!open || *open < std::chrono::milliseconds(200) || *open > std::chrono::milliseconds(60000)) {
      return cli.fail("--door-open takes 0.2 to 60 seconds: " + cli.value(kDoorOpen));
    }
    door.open = *open;
  }
  // Each option name is paired with the address of its field in door, so the parsed input lands in
  // the options directly and both share one error message.
  for (const auto& [name, input] : {std::pair{kDoorExit, &door.exitButton}, std::pair{kDoorContact, &door.contact}}) {
    if (!cli.isSet(name)) continue;
    *input = ParseDoorInput(cli.value(name), &error);
    if (!*input) return cli.fail(std::string("--") + name + " takes " + error);
  }
  if (cli.isSet(kDoorHeld)) {
    // Tests the parsed contact rather than the option, which works because the loop above has
    // already filled it.
    if (!door.contact) return cli.fail("--door-held goes with --door-contact");
    // cli.number leaves the status to return here when it gives no number.
    int exit = -1;
    const auto held = cli.number(kDoorHeld, 1, 86400, &exit);
    if (!held) return exit;
    door.held = std::chrono::seconds(*held);
  }
  if (cli.isSet(kDoorLockout) && !Lockout(cli.value(kDoorLockout), door)) {
    return cli.fail("--door-lockout takes N:WITHIN:FOR, e.g. 5:60:60: " + cli.value(kDoorLockout));
  }
  return -1;
}
