#include <benchmark/benchmark.h>

#include "EventRecord.h"
#include "EventWriter.h"
#include "KeyEvent.h"

namespace {

KeyEvent Sample() {
  const ReaderReply reply{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F};
  KeyEvent event = TouchFromReply(reply, KeyEvent::Clock::now(), "COM1", "/dev/pts/7");
  event.name = "Front door";
  return event;
}

// One event to its JSON line, as --format json and the hook write it.
void BM_WriteJsonEvent(benchmark::State& state) {
  const KeyEvent event = Sample();
  JsonWriter writer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.Write(event));
  }
}
BENCHMARK(BM_WriteJsonEvent);

void BM_WriteCsvEvent(benchmark::State& state) {
  const KeyEvent event = Sample();
  CsvWriter writer;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writer.Write(event));
  }
}
BENCHMARK(BM_WriteCsvEvent);

void BM_TouchFromReply(benchmark::State& state) {
  const ReaderReply reply{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x0F};
  const auto now = KeyEvent::Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(TouchFromReply(reply, now, "COM1", "/dev/pts/7"));
  }
}
BENCHMARK(BM_TouchFromReply);

}  // namespace
