#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>

#include "DoorPolicy.h"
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

// A book as large as a book gets (1 MiB) with rules under every key: each
// key's line, an hours line and an until line.
std::string BookWithRules(int keys) {
  std::string text;
  char line[96];
  for (int i = 1; i <= keys; ++i) {
    std::snprintf(line, sizeof line, "01-%012X K%05d\n  hours Mo-Fr 08:00-18:00, Sa 22:00-02:00\n  until 2030-12-31\n",
                  i, i);
    text += line;
  }
  return text;
}

void BM_ReadBookWithRules(benchmark::State& state) {
  const std::string text = BookWithRules(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::istringstream in(text);
    KeyBook book;
    std::string error;
    benchmark::DoNotOptimize(book.read(in, "keys.txt", &error));
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadBookWithRules)->Arg(12400)->Unit(benchmark::kMillisecond);

// The door's decision for one touch of a key with rules, in that book: the
// work the read loop adds before the lock is driven.
void BM_JudgeTouch(benchmark::State& state) {
  std::istringstream in(BookWithRules(12400));
  KeyBook book;
  std::string error;
  book.read(in, "keys.txt", &error);
  DoorPolicy policy([&book] { return &book; }, DoorPolicy::Settings{0});
  KeyEvent touch = *KeyFromW1Name("01-000000001964");
  touch.port = "COM1";
  const auto now = KeyEvent::Clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(policy.judge(touch, now));
  }
}
BENCHMARK(BM_JudgeTouch);

}  // namespace
