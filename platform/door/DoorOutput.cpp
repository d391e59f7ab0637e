/*
 * Turns the colon-separated text of a door option into a DoorOutputSpec, without touching a
 * device. Both parsers split the text first and let the first field choose the form; Gpio() serves
 * outputs and inputs alike. On a refusal they return nothing and set *error, which a success
 * leaves as it was.
 */
#include "DoorOutput.h"

#include <cctype>
#include <vector>

namespace {

// Empty fields are kept, so "relay:" gives "relay" and "". There is always at least one field,
// which lets the callers read fields[0] unchecked.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  std::string::size_type from = 0;
  for (;;) {
    const auto colon = text.find(':', from);
    fields.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
    if (colon == std::string::npos) return fields;
    from = colon + 1;
  }
}

std::optional<unsigned> Number(const std::string& text, unsigned max) {
  // Five digits at most keep value at 99999 or below, so the sum cannot overflow before it is
  // compared with max. Leading zeros count too: "00017" passes, "000017" does not.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// "0", "gpiochip0" or a path of the user's.
std::string ChipPath(const std::string& chip) {
  // A path is taken as it stands. Otherwise "0" and "gpiochip0" both become /dev/gpiochip0.
  if (chip.find('/') != std::string::npos) return chip;
  if (Number(chip, 9999)) return "/dev/gpiochip" + chip;
  return "/dev/" + chip;
}

std::optional<DoorOutputSpec> Gpio(const std::vector<std::string>& fields, std::string* error) {
  // A fourth field counts only when it is exactly "active-low"; any other makes the whole text
  // invalid rather than being ignored. A chip path with a colon in it is split as well and so
  // refused.
  const bool activeLow = fields.size() == 4 && fields[3] == "active-low";
  const auto line = fields.size() >= 3 ? Number(fields[2], 65535) : std::nullopt;
  if ((fields.size() != 3 && !activeLow) || fields[1].empty() || !line) {
    *error = "gpio:CHIP:LINE[:active-low], e.g. gpio:gpiochip0:17";
    return std::nullopt;
  }
  DoorOutputSpec output;
  output.kind = DoorOutputSpec::Kind::Gpio;
  output.device = ChipPath(fields[1]);
  output.line = *line;
  output.activeLow = activeLow;
  return output;
}

}  // namespace

std::optional<DoorOutputSpec> ParseDoorOutput(const std::string& text, std::string* error) {
  const std::vector<std::string> fields = Fields(text);
  if (fields[0] == "gpio") return Gpio(fields, error);
  if (fields[0] == "relay" && (fields.size() == 2 || fields.size() == 3) && !fields[1].empty()) {
    DoorOutputSpec output;
    output.kind = DoorOutputSpec::Kind::Relay;
    output.device = fields[1];
    if (fields.size() == 3) {
      const auto channel = Number(fields[2], 255);
      // Number() accepts 0, so it is refused here. Without a third field the channel keeps the
      // spec's default of 1.
      if (!channel || *channel == 0) {
        *error = "a relay's channel is 1 to 255: relay:DEVICE[:CHANNEL]";
        return std::nullopt;
      }
      output.channel = *channel;
    }
    return output;
  }
  *error = "gpio:CHIP:LINE[:active-low] or relay:DEVICE[:CHANNEL], not \"" + text + "\"";
  return std::nullopt;
}

std::optional<DoorOutputSpec> ParseDoorInput(const std::string& text, std::string* error) {
  const std::vector<std::string> fields = Fields(text);
  if (fields[0] == "gpio") return Gpio(fields, error);
  *error = "gpio:CHIP:LINE[:active-low], not \"" + text + "\"";
  return std::nullopt;
}
