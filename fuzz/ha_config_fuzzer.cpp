// Reads any text as the device config an earlier run left on the broker.
// Whatever it withdraws must be a key it named as a trigger, the next
// config must be JSON, and nothing may crash. The one-pass reading is held
// against a whole parse of the same text: every trigger the parse finds in
// the config's "cmps" is read too, and text the parse takes is never called
// no JSON.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "EarlierConfig.h"
#include "HaDiscovery.h"

namespace {

void CheckAgainstWholeParse(const std::string& text) {
  std::set<std::string> found;
  std::string why;
  const bool read = ReadEarlierComponents(text, "touch_", std::chrono::seconds(60), {}, &found, &why);
  const auto whole = nlohmann::json::parse(text, nullptr, false);
  if (!read) {
    if (why.rfind("no JSON (", 0) == 0 && !whole.is_discarded()) std::abort();
    return;
  }
  if (whole.is_discarded() || !whole.is_object()) std::abort();
  const auto cmps = whole.find("cmps");
  if (cmps == whole.end() || !cmps->is_object()) return;
  // A key twice keeps its last value in the whole parse; the one pass reads
  // every one of them, so what the parse finds is among what was read.
  for (const auto& [id, component] : cmps->items()) {
    if (id.rfind("touch_", 0) == 0 && id.size() > 6 && component.is_object() && component.size() >= 2 &&
        found.count(id.substr(6)) == 0) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckAgainstWholeParse(text);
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
