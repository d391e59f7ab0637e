// Feeds bytes from the network, in chunks the input chooses, to the
// owserver reply reader, and each whole reply's listing to the device-name
// parsers. Nothing may crash, read out of bounds or take memory beyond the
// reply size limit; a reply, once whole, must stay as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KeyEvent.h"
#include "OwMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the chunk size: short reads of every length.
  const std::size_t chunk = data[0] % 64 + 1;
  OwMessage::ReplyReader reader;
  for (std::size_t at = 1; at < size; at += chunk) {
    const auto state = reader.add(data + at, std::min(chunk, size - at));
    if (state == OwMessage::ReplyReader::State::Bad) return 0;
    if (state == OwMessage::ReplyReader::State::Done) {
      const auto& payload = reader.reply().payload;
      if (payload.size() > static_cast<std::size_t>(OwMessage::kMaxPayload)) std::abort();
      for (const std::string& name : OwMessage::DeviceEntries(payload)) {
        // Every entry it calls a device must be one.
        if (!KeyFromOwfsName(name)) std::abort();
      }
      return 0;
    }
  }
  return 0;
}
