#include <benchmark/benchmark.h>

#include "FakeSerialLine.h"
#include "FormatReaderLine.h"
#include "ReaderConnection.h"

namespace {

void BM_FormatReaderLine(benchmark::State& state) {
  ReaderReply reply{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08};
  for (auto _ : state) {
    reply[8] = static_cast<std::uint8_t>(reply[8] + 1);
    benchmark::DoNotOptimize(FormatReaderLine(reply));
  }
}
BENCHMARK(BM_FormatReaderLine);

void BM_FormatUnknownDevice(benchmark::State& state) {
  ReaderReply reply{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x77, 0x08};
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatReaderLine(reply));
  }
}
BENCHMARK(BM_FormatUnknownDevice);

// One poll that finds a whole reply waiting on the fake line.
void BM_PollWholeReply(benchmark::State& state) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  const std::vector<std::uint8_t> reply{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08};
  for (auto _ : state) {
    line.queue(reply);
    benchmark::DoNotOptimize(connection.Poll());
  }
}
BENCHMARK(BM_PollWholeReply);

// A poll that finds nothing: what the timer costs while no key is touched.
void BM_PollEmpty(benchmark::State& state) {
  FakeSerialLine line;
  ReaderConnection connection(line, [](std::chrono::milliseconds) {});
  connection.OpenPort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(connection.Poll());
  }
}
BENCHMARK(BM_PollEmpty);

}  // namespace
