// Reads any text as the device config an earlier run left on the broker.
// Whatever it withdraws must be a key it named as a trigger, the next
// config must be JSON, and nothing may crash.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "HaDiscovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  HaDiscovery::Settings settings;
  settings.node = "hall";
  settings.reader = "tty";
  settings.bus = size % 2 == 0;
  HaDiscovery ha(settings, ReaderTopics{"kestrova/hall/tty"});
  ha.announcedBefore(text);
  const std::map<std::string, std::string> none;
  const bool withdraws = ha.withdraws(none);
  if (withdraws && text.find("\"touch_") == std::string::npos) std::abort();
  const auto config = nlohmann::json::parse(ha.config(none).payload, nullptr, false);
  if (config.is_discarded() || !config.contains("cmps")) std::abort();
  if (ha.withdraws(none)) std::abort();  // said once
  return 0;
}
