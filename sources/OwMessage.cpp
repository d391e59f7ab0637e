/*
 * Builds owserver requests and takes the replies apart. Request() lays out header and path;
 * ReplyReader collects received bytes, in whatever pieces they come, until a reply is whole; the
 * listing functions and ParseAddress() then read text such a payload holds. Both listing functions
 * share one splitter, and a name of device form goes to DeviceEntries(), never to AliasEntries().
 */
#include "OwMessage.h"

namespace OwMessage {

namespace {

void Put32(std::vector<std::uint8_t>& out, std::int32_t value) {
  // Shifted as unsigned, so a negative value goes out as its two's complement bits.
  const auto v = static_cast<std::uint32_t>(value);
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

std::int32_t Get32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                                   static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]));
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// "FF.IIIIIIIIIIII": family, a dot, 12 hex digits.
bool IsDeviceName(std::string_view name) {
  // The size is tested first, which makes name[2] valid to read.
  if (name.size() != 15 || name[2] != '.') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (i != 2 && !IsHex(name[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> Request(Type type, const std::string& path, std::int32_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(kHeaderSize + path.size() + 1);
  Put32(out, 0);                                        // version
  // "/uncached" gives 9 + 1 = 10, so 24 + 10 = 34 bytes go out.
  Put32(out, static_cast<std::int32_t>(path.size() + 1));  // payload: the path and its NUL
  Put32(out, type);
  Put32(out, 0x00000100);                               // flags: an owserver client, f.i names
  Put32(out, size);                                     // the most a read may return
  Put32(out, 0);                                        // offset
  out.insert(out.end(), path.begin(), path.end());
  out.push_back(0);
  return out;
}

ReplyReader::State ReplyReader::add(const std::uint8_t* data, std::size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  return parse();
}

ReplyReader::State ReplyReader::parse() {
  // Loops because pings and the reply may have arrived together in one buffer.
  for (;;) {
    if (buffer_.size() < kHeaderSize) return State::NeedMore;
    const std::int32_t length = Get32(buffer_.data() + 4);
    if (length < 0) {  // a ping: the reply is still coming
      // A ping is a header alone, whatever its negative length, so dropping 24 bytes puts the next
      // message at the front.
      buffer_.erase(buffer_.begin(), buffer_.begin() + kHeaderSize);
      continue;
    }
    // Tested before waiting for the payload, so an oversized length is refused at once instead of
    // letting buffer_ grow towards it.
    if (length > kMaxPayload) return State::Bad;
    if (buffer_.size() < kHeaderSize + static_cast<std::size_t>(length)) return State::NeedMore;
    // The reply's bytes stay in buffer_, so a reader serves one reply: a further add() would parse
    // the same one again.
    reply_.ret = Get32(buffer_.data() + 8);
    reply_.payload.assign(buffer_.begin() + kHeaderSize, buffer_.begin() + kHeaderSize + length);
    while (!reply_.payload.empty() && reply_.payload.back() == '\0') reply_.payload.pop_back();
    return State::Done;
  }
}

namespace {

// Each entry's last path part, in the listing's order.
std::vector<std::string_view> EntryNames(std::string_view listing) {
  std::vector<std::string_view> names;
  while (!listing.empty()) {
    const auto comma = listing.find(',');
    std::string_view entry = listing.substr(0, comma);
    // Without a comma, the entry above is all that was left, and the empty listing ends the loop.
    listing = comma == std::string_view::npos ? std::string_view() : listing.substr(comma + 1);
    // Removed before the search for the last slash, which would otherwise leave an empty name:
    // "/bus.0/" gives "bus.0".
    if (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    const auto slash = entry.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

// owserver's own folders, which list beside the devices.
bool IsOwserverFolder(std::string_view name) {
  for (const std::string_view own : {"settings", "system", "statistics", "structure", "simultaneous", "alarm",
                                     "uncached", "text", "json", "interface"}) {
    if (name == own) return true;
  }
  // Searching back from position 0 can match only at the start, so this is a prefix test.
  return name.rfind("bus.", 0) == 0;
}

}  // namespace

std::vector<std::string> DeviceEntries(std::string_view listing) {
  std::vector<std::string> devices;
  for (const std::string_view name : EntryNames(listing)) {
    if (IsDeviceName(name)) devices.emplace_back(name);
  }
  return devices;
}

std::vector<std::string> AliasEntries(std::string_view listing) {
  std::vector<std::string> aliases;
  for (const std::string_view name : EntryNames(listing)) {
    if (!IsDeviceName(name) && !IsOwserverFolder(name)) aliases.emplace_back(name);
  }
  return aliases;
}

std::optional<std::pair<std::string, std::uint8_t>> ParseAddress(std::string_view address) {
  while (!address.empty() && (address.back() == '\n' || address.back() == ' ')) address.remove_suffix(1);
  while (!address.empty() && address.front() == ' ') address.remove_prefix(1);
  if (address.size() != 16) return std::nullopt;
  for (const char c : address) {
    if (!IsHex(c)) return std::nullopt;
  }
  // "01000001FE00005A" gives "01.000001FE0000" and 0x5A; the CRC is passed on as read, not
  // compared with the ID.
  const std::string name = std::string(address.substr(0, 2)) + "." + std::string(address.substr(2, 12));
  // Both characters are known to be hex digits here, so stoul() cannot throw and the value fits a
  // byte.
  const auto crc = static_cast<std::uint8_t>(std::stoul(std::string(address.substr(14, 2)), nullptr, 16));
  return std::make_pair(name, crc);
}

}  // namespace OwMessage
