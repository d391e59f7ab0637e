#pragma once

#include <cstdint>
#include <optional>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

// owserver's network messages. Every message starts with six 32-bit big-
// endian integers; a request is followed by a path ending in NUL, a reply
// by its payload.
//   request: version, payload length, message type, flags, size, offset
//   reply:   version, payload length, return value, flags, size, offset
// A reply whose payload length is negative is a keep-alive ("ping") that
// owserver sends while it works; the real reply follows it.
namespace OwMessage {

enum Type : std::int32_t { kRead = 2, kDirAll = 7 };

constexpr std::size_t kHeaderSize = 24;
// Replies larger than this are no listing of a bus: refused, not allocated.
constexpr std::int32_t kMaxPayload = 1 << 20;

std::vector<std::uint8_t> Request(Type type, const std::string& path, std::int32_t size = 65536);

struct Reply {
  std::int32_t ret = 0;    // negative: an error number, as -errno
  std::string payload;
};

// Reads replies from the bytes received so far.
class ReplyReader {
 public:
  enum class State { NeedMore, Done, Bad };

  // Adds bytes; Done once a whole reply (not a ping) is in, Bad for bytes
  // that are no reply.
  State add(const std::uint8_t* data, std::size_t size);
  const Reply& reply() const { return reply_; }

 private:
  State parse();

  std::vector<std::uint8_t> buffer_;
  Reply reply_;
};

// The devices of a DIRALL reply ("/uncached/01.000001FE0000,/bus.0,..."):
// each entry that names a device as FF.IIIIIIIIIIII, its last path part.
std::vector<std::string> DeviceEntries(std::string_view listing);

// The other entries of a listing that may be devices by another name: the
// aliases of owserver's -a file ("FrontDoorKey"); never owserver's own
// folders (bus.0, settings, system, ...).
std::vector<std::string> AliasEntries(std::string_view listing);

// A device's "address" property, its whole ROM as 16 hex digits (family,
// the six ID bytes as owserver names them, the CRC the device holds): the
// device's owserver name ("01.000001FE0000") and its CRC; nothing for text
// that is no address.
std::optional<std::pair<std::string, std::uint8_t>> ParseAddress(std::string_view address);

}  // namespace OwMessage
