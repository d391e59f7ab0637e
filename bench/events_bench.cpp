#include <benchmark/benchmark.h>

#include "EventRecord.h"
#include "EventWriter.h"
#include "KeyEvent.h"

namespace {

// A DS1990's reply, number 0x0F.
constexpr ReaderReply kReply{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F};

KeyEvent Sample() {
  KeyEvent event = TouchFromReply(kReply, KeyEvent::Clock::now(), "COM1", "/dev/pts/7");
  event.name = "Front door";
  return event;
}

// One event to its line in a format: JSON as --format json and the hook
// write it, and a CSV row.
template <typename Writer>
void BM_WriteEvent(benchmark::State& state) {
  const KeyEvent event = Sample();
  Writer writer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.write(event));
  }
}
BENCHMARK_TEMPLATE(BM_WriteEvent, JsonWriter);
BENCHMARK_TEMPLATE(BM_WriteEvent, CsvWriter);

void BM_TouchFromReply(benchmark::State& state) {
  const auto now = KeyEvent::Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TouchFromReply(kReply, now, "COM1", "/dev/pts/7"));
  }
}
BENCHMARK(BM_TouchFromReply);

}  // namespace
