#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <vector>

#include "FakeSerialLine.h"
#include "ReaderConnection.h"
#include "ReaderError.h"
#include "SerialSource.h"
#include "W1Source.h"

namespace {

// A line that has something to wait on, as a POSIX terminal does; the base
// fake has none, as a Windows port whose reads end at once.
class WaitedLine : public FakeSerialLine {
 public:
  Waitable waitable() const override { return isOpen() ? Waitable(42) : Waitable(); }
};

const std::vector<std::uint8_t> kReply{0x23, 0x00, 0x00, 0x01, 0x6B, 0x8E, 0x22, 0x01, 0x03};

template <typename Line>
struct Rig {
  Line line;
  ReaderConnection connection{line, [](std::chrono::milliseconds) {}};
  SerialSource source{connection, "/dev/pts/9", [] { return KeyEvent::Clock::now(); }};
};

// An idle reader costs no wake-ups: the loop waits on the line alone, with
// no time limit, however often it looks.
TEST(SerialSourceTest, AnIdleWaitedLineIsWaitedOnWithoutATimeLimit) {
  Rig<WaitedLine> rig;
  rig.source.start();
  int timed = 0;
  for (int look = 0; look < 100; ++look) {
    EXPECT_TRUE(rig.source.poll().empty());
    const NextLook next = rig.source.next();
    EXPECT_EQ(next.ready.native(), 42);
    if (next.within) ++timed;
  }
  EXPECT_EQ(timed, 0);
}

TEST(SerialSourceTest, WhatTheLoopWaitsForFollowsTheLine) {
  // Part of a reply in: the framer's silence decides, within its quiet.
  Rig<WaitedLine> partial;
  partial.source.start();
  partial.line.queue({kReply.begin(), kReply.begin() + 4});
  EXPECT_TRUE(partial.source.poll().empty());
  NextLook next = partial.source.next();
  EXPECT_EQ(next.ready.native(), 42);
  ASSERT_TRUE(next.within);
  EXPECT_GT(next.within->count(), 0);
  EXPECT_LE(*next.within, SilenceFramer::kQuiet);

  // More waiting than one look takes: looked at again at once.
  Rig<WaitedLine> busy;
  busy.source.start();
  for (int i = 0; i < 40; ++i) busy.line.queue(kReply);
  busy.source.poll();
  next = busy.source.next();
  EXPECT_TRUE(next.ready.none());
  EXPECT_EQ(next.within, std::chrono::milliseconds(0));

  // A line that is only polled: its own short pause.
  Rig<FakeSerialLine> polled;
  polled.source.start();
  polled.source.poll();
  next = polled.source.next();
  EXPECT_TRUE(next.ready.none());
  EXPECT_EQ(next.within, SerialSource::kPolledLineLook);

  // A closed port: the quiet poll's pace, nothing to wait on.
  polled.source.stop();
  next = polled.source.next();
  EXPECT_TRUE(next.ready.none());
  EXPECT_EQ(next.within, SilenceFramer::kQuiet);
}

TEST(SerialSourceTest, AWholeReplyIsATouchAtOnceWithTheWindowsLine) {
  Rig<WaitedLine> rig;
  rig.source.start();
  rig.line.queue(kReply);
  const std::vector<KeyEvent> events = rig.source.poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].port, "COM1");
  EXPECT_EQ(events[0].device, "/dev/pts/9");
  EXPECT_EQ(events[0].family, 0x01);
  EXPECT_TRUE(events[0].crcOk);
  ASSERT_TRUE(events[0].line);
  EXPECT_EQ(rig.source.describe(), "COM1, speed: 9600 on /dev/pts/9");
}

// Beside the serial reader, the kernel's w1 bus (Linux's alone, as this
// file): its folder's devices are the entries named as the kernel names
// them (lowercase); its masters and any other entry are none. What the
// first listing names rests on the bus, one put there later is a touch,
// and a folder that cannot be read stops the start, or the reading once it
// goes.
TEST(W1Source, TheFolderNamesTheDevicesOnTheBus) {
  namespace fs = std::filesystem;
  std::string folder = (fs::temp_directory_path() / "w1-devices.XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  for (const char* entry : {"w1_bus_master1", "01-0000016b8e22", "01-0000016B8E23"}) {
    ASSERT_TRUE(fs::create_directory(folder + "/" + entry)) << folder << "/" << entry;
  }
  // What the folder holds, said where the listing disagrees.
  const auto entries = [&folder] {
    std::string names;
    for (const auto& entry : fs::directory_iterator(folder)) names += entry.path().filename().string() + " ";
    return names;
  };
  const auto now = [] { return KeyEvent::Clock::time_point{}; };
  EXPECT_THROW(W1Source(folder + "/none", now).start(), ReaderError);
  W1Source source(folder, now);
  source.start();
  EXPECT_TRUE(source.poll().empty());
  const auto resting = source.takeResting();
  ASSERT_TRUE(resting);
  ASSERT_EQ(resting->size(), 1u) << folder << " holds " << entries();
  EXPECT_EQ(W1Name(resting->front()), "01-0000016b8e22");
  EXPECT_EQ(resting->front().port, "w1");
  fs::create_directory(folder + "/01-0000fe010000");
  const auto touched = source.poll();
  ASSERT_EQ(touched.size(), 1u);
  EXPECT_EQ(W1Name(touched.front()), "01-0000fe010000");
  fs::remove_all(folder);
  EXPECT_THROW(source.poll(), ReaderLost);
}

}  // namespace
