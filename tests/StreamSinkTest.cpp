// Events on a stream: each whole line as its writer makes it; the first
// write that fails is remembered and nothing more is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "StreamSink.h"

namespace {

// Writes the event's w1 name, whatever its fields, under a header.
class NameWriter : public EventWriter {
 public:
  std::string header() const override { return "w1\n"; }
  std::string write(const KeyEvent& event) const override { return W1Name(event) + "\n"; }
};

TEST(StreamSink, EveryEventGoesOutWholeAndAFailureStopsIt) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    StreamSink sink(std::make_unique<NameWriter>(), file);
    sink.consume(*KeyFromW1Name("01-0000016b8e22"));
    sink.consume(*KeyFromW1Name("0c-000000a1b2c3"));
    EXPECT_EQ(sink.error(), 0);
  }
  std::rewind(file);
  char text[64] = {};
  const std::size_t got = std::fread(text, 1, sizeof text - 1, file);
  EXPECT_EQ(std::string(text, got), "w1\n01-0000016b8e22\n0c-000000a1b2c3\n");
  std::fclose(file);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  StreamSink sink(std::make_unique<NameWriter>(), full);
  sink.consume(*KeyFromW1Name("01-0000016b8e22"));
  EXPECT_EQ(sink.error(), ENOSPC);
  sink.consume(*KeyFromW1Name("01-0000016b8e22"));
  EXPECT_EQ(sink.error(), ENOSPC);
  std::fclose(full);

  // No stream: nothing written, nothing failed.
  StreamSink none(std::make_unique<NameWriter>(), nullptr);
  none.consume(*KeyFromW1Name("01-0000016b8e22"));
  EXPECT_EQ(none.error(), 0);
}

}  // namespace
