// Home Assistant's device config for a key book: building it (the 200
// keys announced of a book of 200, and of a megabyte), and the reading
// thread's share, handing a book to the builder; and reading a config
// left on the broker, up to the cap on components and past it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <set>
#include <sstream>

#include "EarlierConfig.h"
#include "HomeAssistant.h"

namespace {

std::shared_ptr<const KeyBook> BookOf(unsigned keys) {
  std::string text;
  for (unsigned i = keys; i > 0; --i) {
    char line[64];
    std::snprintf(line, sizeof line, "01-%012x Employee number %u\n", i, i);
    text += line;
  }
  auto book = std::make_shared<KeyBook>();
  std::istringstream in(text);
  std::string error;
  book->read(in, "keys", &error);
  return book;
}

HaDiscovery Discovery() {
  HaDiscovery::Settings settings;
  settings.node = "hall";
  settings.reader = "owserver";
  settings.bus = true;
  return HaDiscovery(settings, ReaderTopics{"kestrova/hall/owserver"});
}

// Two readings of one book in turn, so that each round takes the keys
// from the book again and builds the whole config.
void BM_BuildConfig(benchmark::State& state) {
  const auto keys = static_cast<unsigned>(state.range(0));
  const std::shared_ptr<const KeyBook> books[] = {BookOf(keys), BookOf(keys)};
  HaDiscovery ha = Discovery();
  std::size_t round = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ha.config(ha.keysFor(*books[round++ % 2])));
  }
}
BENCHMARK(BM_BuildConfig)->Arg(200)->Arg(44129)->Unit(benchmark::kMicrosecond);

// A publisher that takes everything and sends nothing.
class NoBroker : public MqttStanding {
 public:
  void setLeading(std::vector<MqttClient::Message>, std::vector<MqttClient::Message>) override {}
  void repeatLeading() override {}
  void setRetained(std::string, std::string) override {}
  void subscribe(std::string, Handler) override {}
};

// What the reading thread pays when the book changed: a megabyte's book
// handed over, the build left to the builder's thread.
void BM_HandABook(benchmark::State& state) {
  const std::shared_ptr<const KeyBook> books[] = {BookOf(44129), BookOf(44129)};
  NoBroker broker;
  HomeAssistant ha({Discovery(), "homeassistant/status", "", {}}, broker);
  std::size_t round = 0;
  for (auto _ : state) ha.bookChanged(books[round++ % 2]);
  ha.stop();
}
BENCHMARK(BM_HandABook);

// The config an earlier run (or anyone) left on the broker: N components of
// two members each, read for the triggers it announced. Past the cap the
// reading stops there.
void BM_ReadEarlierConfig(benchmark::State& state) {
  const auto components = static_cast<unsigned>(state.range(0));
  std::string text = "{\"cmps\":{";
  for (unsigned i = 0; i < components; ++i) {
    char component[96];
    std::snprintf(component, sizeof component, "%s\"touch_01-%012x\":{\"p\":\"device_automation\",\"t\":1}",
                  i == 0 ? "" : ",", i);
    text += component;
  }
  text += "}}";
  for (auto _ : state) {
    std::set<std::string> found;
    std::string why;
    benchmark::DoNotOptimize(ReadEarlierComponents(text, "touch_", std::chrono::seconds(30), {}, &found, &why));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadEarlierConfig)->Arg(200)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
