// The door's outputs: --door's specs, the LCUS relay's frames, and the GPIO
// line's calls at the kernel's uAPI boundary, recorded in order.
#include <gtest/gtest.h>
#include <linux/gpio.h>

#include <cerrno>
#include <deque>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "DoorOutput.h"
#include "GpioInput.h"
#include "GpioLock.h"
#include "RelayLock.h"

namespace {

// The fields after `valid` count only for specs that read; in the refused ones they are filler and
// are not compared.
TEST(DoorOutput, SpecsAsTheOptionNamesThem) {
  struct Case {
    const char* text;
    bool valid;
    DoorOutputSpec::Kind kind;
    const char* device;
    unsigned line, channel;
    bool activeLow;
  };
  using K = DoorOutputSpec::Kind;
  // A chip given as a bare number or name becomes its /dev path: 0 and gpiochip0 both give
  // /dev/gpiochip0. A relay's channel is 1 when left out, and 0 and 256 are refused.
  const Case cases[] = {
      {"gpio:gpiochip0:17", true, K::Gpio, "/dev/gpiochip0", 17, 1, false},
      {"gpio:0:17", true, K::Gpio, "/dev/gpiochip0", 17, 1, false},
      {"gpio:/dev/gpiochip4:3:active-low", true, K::Gpio, "/dev/gpiochip4", 3, 1, true},
      {"relay:/dev/serial/by-id/usb-1a86-relay", true, K::Relay, "/dev/serial/by-id/usb-1a86-relay", 0, 1, false},
      {"relay:COM3:2", true, K::Relay, "COM3", 0, 2, false},
      {"gpio:gpiochip0", false, K::Gpio, "", 0, 0, false},
      {"gpio:gpiochip0:x", false, K::Gpio, "", 0, 0, false},
      {"gpio:gpiochip0:17:active-high", false, K::Gpio, "", 0, 0, false},
      {"gpio::17", false, K::Gpio, "", 0, 0, false},
      {"relay:", false, K::Gpio, "", 0, 0, false},
      {"relay:/dev/serial/by-id/usb-1a86-relay:0", false, K::Gpio, "", 0, 0, false},
      {"relay:/dev/serial/by-id/usb-1a86-relay:256", false, K::Gpio, "", 0, 0, false},
      {"/dev/serial/by-id/usb-1a86-relay", false, K::Gpio, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const auto output = ParseDoorOutput(c.text, &error);
    // Must end the test on a mismatch, since the output is dereferenced below.
    ASSERT_EQ(output.has_value(), c.valid) << error;
    if (!output) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(output->kind, c.kind);
    EXPECT_EQ(output->device, c.device);
    // Only the number that belongs to the kind is compared: a line for GPIO, a channel for a
    // relay.
    if (c.kind == K::Gpio) {
      EXPECT_EQ(output->line, c.line);
    } else {
      EXPECT_EQ(output->channel, c.channel);
    }
    EXPECT_EQ(output->activeLow, c.activeLow);
  }
  std::string error;
  // The same kind of spec that reads as an output is refused as an input.
  EXPECT_FALSE(ParseDoorInput("relay:/dev/serial/by-id/usb-1a86-relay", &error));
}

TEST(DoorOutput, RelayFramesAreA0ChannelStateAndTheLowByteOfTheSum) {
  using Frame = std::array<std::uint8_t, 4>;
  EXPECT_EQ(RelayFrame(1, LockState::Released), (Frame{0xA0, 0x01, 0x01, 0xA2}));
  EXPECT_EQ(RelayFrame(1, LockState::Locked), (Frame{0xA0, 0x01, 0x00, 0xA1}));
  EXPECT_EQ(RelayFrame(2, LockState::Released), (Frame{0xA0, 0x02, 0x01, 0xA3}));
  // 0xA0 + 0x60 + 0x01 is 0x101, more than a byte holds, so the last byte is 0x01.
  EXPECT_EQ(RelayFrame(0x60, LockState::Released), (Frame{0xA0, 0x60, 0x01, 0x01}));  // 0x101
}

// A chip of the test's own: every call recorded, with what it was given.
struct FakeChip {
  std::vector<std::string> calls;
  gpio_v2_line_request request{};
  int refuseRequest = 0;  // errno for the line's request
  int refuseSet = 0;      // errno for the next set
  bool missing = false;

  // The functions hold `this`, so the chip must outlive the lock that uses them. The tests declare
  // it first, as the lock's destructor still calls them.
  GpioCalls calls_() {
    GpioCalls c;
    c.openChip = [this](const std::string& chip) {
      calls.push_back("open " + chip);
      if (missing) {
        // Set just before the -1, as a system call does; the lock's error text is made from it.
        errno = ENOENT;
        return -1;
      }
      return 10;
    };
    c.requestLine = [this](int fd, gpio_v2_line_request* r) {
      calls.push_back("request " + std::to_string(fd));
      // Copied before any refusal and before the descriptor is filled in: this is what the lock
      // asked for.
      request = *r;
      if (refuseRequest != 0) {
        errno = refuseRequest;
        return -1;
      }
      // Differs from the chip's 10, so the recorded calls show which descriptor was used.
      r->fd = 11;
      return 0;
    };
    c.setValues = [this](int fd, gpio_v2_line_values* v) {
      // Recorded as bits/mask: "1/1" makes the line active, "0/1" inactive.
      calls.push_back("set " + std::to_string(fd) + " " + std::to_string(v->bits) + "/" + std::to_string(v->mask));
      if (refuseSet != 0) {
        errno = refuseSet;
        // A refusal is used up by one set, so that the line can be taken again afterwards.
        refuseSet = 0;
        return -1;
      }
      return 0;
    };
    c.close = [this](int fd) { calls.push_back("close " + std::to_string(fd)); };
    return c;
  }
};

DoorOutputSpec Line17(bool activeLow = false) {
  std::string error;
  return *ParseDoorOutput(activeLow ? "gpio:gpiochip0:17:active-low" : "gpio:gpiochip0:17", &error);
}

TEST(GpioLock, TheLineIsRequestedOnceInactiveAsKestrovaAndLockedAgainAtClose) {
  // The calls are the same for both polarities: active-low goes into the request's flags and the
  // kernel inverts the level, so a 1 releases either way.
  for (const bool activeLow : {false, true}) {
    SCOPED_TRACE(activeLow);
    FakeChip chip;
    {
      GpioLock lock(Line17(activeLow), chip.calls_());
      ASSERT_TRUE(lock.open()) << lock.errorText();
      ASSERT_TRUE(lock.drive(LockState::Released));
      ASSERT_TRUE(lock.drive(LockState::Locked));
      ASSERT_TRUE(lock.drive(LockState::Released));
    }  // gone while released: locked first
    // The chip is closed as soon as the line has its own descriptor. The first "0/1" comes from
    // open(), the next three sets from the drives, and the last "0/1" and "close 11" from the
    // destructor.
    EXPECT_EQ(chip.calls, (std::vector<std::string>{"open /dev/gpiochip0", "request 10", "close 10", "set 11 0/1",
                                                    "set 11 1/1", "set 11 0/1", "set 11 1/1", "set 11 0/1",
                                                    "close 11"}));
    EXPECT_EQ(chip.request.num_lines, 1u);
    EXPECT_EQ(chip.request.offsets[0], 17u);
    EXPECT_STREQ(chip.request.consumer, "kestrova");
    const std::uint64_t flags = GPIO_V2_LINE_FLAG_OUTPUT | (activeLow ? GPIO_V2_LINE_FLAG_ACTIVE_LOW : 0);
    EXPECT_EQ(chip.request.config.flags, flags);
    // Inactive from the request itself.
    ASSERT_EQ(chip.request.config.num_attrs, 1u);
    // The request carries the value 0 for the line at index 0 (mask 1), so there is no moment
    // between request and first set at which it is active.
    EXPECT_EQ(chip.request.config.attrs[0].attr.id, static_cast<std::uint32_t>(GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES));
    EXPECT_EQ(chip.request.config.attrs[0].attr.values, 0u);
    EXPECT_EQ(chip.request.config.attrs[0].mask, 1u);
  }
}

TEST(GpioLock, AMissingChipAHeldLineAndAFailedSetSayTheSystemsReason) {
  {
    FakeChip chip;
    chip.missing = true;
    GpioLock lock(Line17(), chip.calls_());
    EXPECT_FALSE(lock.open());
    EXPECT_EQ(lock.errorText(), "/dev/gpiochip0 line 17: cannot open the chip: No such file or directory");
  }
  {
    // A refused request must still close the chip's descriptor. EBUSY gets words of its own in
    // place of the system's text.
    FakeChip chip;
    chip.refuseRequest = EBUSY;
    GpioLock lock(Line17(), chip.calls_());
    EXPECT_FALSE(lock.open());
    EXPECT_EQ(lock.errorText(), "/dev/gpiochip0 line 17: cannot have the line: in use by another program");
    EXPECT_EQ(chip.calls, (std::vector<std::string>{"open /dev/gpiochip0", "request 10", "close 10"}));
  }
  {
    FakeChip chip;
    GpioLock lock(Line17(), chip.calls_());
    ASSERT_TRUE(lock.open());
    // Set only after open(), whose own set would otherwise use up the refusal.
    chip.refuseSet = ENODEV;
    EXPECT_FALSE(lock.drive(LockState::Released));
    EXPECT_EQ(lock.errorText(), "/dev/gpiochip0 line 17: cannot release: No such device");
    // A failed set closes the line, so it has to be opened again before the next drive.
    EXPECT_FALSE(lock.isOpen());
    EXPECT_EQ(chip.calls.back(), "close 11");
    // Taken again: requested anew, locked.
    ASSERT_TRUE(lock.open());
    EXPECT_EQ(chip.calls.back(), "set 11 0/1");
  }
}

// An input's line: requested for both edges, debounced, as "kestrova"; its
// descriptor is what is waited on (a pipe stands for it here, ready while
// an edge waits), and each look takes one edge.
TEST(GpioInput, TheLineIsRequestedForBothEdgesAndEachLookTakesOneEdge) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  std::vector<std::string> calls;
  gpio_v2_line_request request{};
  // Handed out from the front, one for each byte read from the pipe.
  std::deque<std::uint32_t> edges = {GPIO_V2_LINE_EVENT_RISING_EDGE, GPIO_V2_LINE_EVENT_FALLING_EDGE};
  GpioCalls c;
  c.openChip = [&](const std::string& chip) {
    calls.push_back("open " + chip);
    return 10;
  };
  c.requestLine = [&](int, gpio_v2_line_request* r) {
    calls.push_back("request");
    request = *r;
    // A real descriptor, so that IsReady can be asked about it below.
    r->fd = pipeEnds[0];
    return 0;
  };
  c.getValues = [&](int, gpio_v2_line_values* v) {
    calls.push_back("get");
    v->bits = 1;
    return 0;
  };
  c.readEvents = [&](int fd, void* events, unsigned long size) -> long {
    // Records how many events the buffer has room for; "read 1" shows that a look asks for one and
    // leaves the rest waiting.
    calls.push_back("read " + std::to_string(size / sizeof(gpio_v2_line_event)));
    char byte;
    // Taking one byte for each edge keeps the pipe ready for exactly as long as edges are left.
    if (::read(fd, &byte, 1) != 1) return -1;
    gpio_v2_line_event event{};
    event.id = edges.front();
    edges.pop_front();
    std::memcpy(events, &event, sizeof event);
    return sizeof event;
  };
  // The pipe's number differs from run to run, so it is recorded as 11. Nothing is closed here;
  // the test closes both ends itself.
  c.close = [&](int fd) { calls.push_back("close " + std::to_string(fd == pipeEnds[0] ? 11 : fd)); };
  std::string error;
  GpioInput input(*ParseDoorInput("gpio:gpiochip1:22:active-low", &error), c);
  ASSERT_TRUE(input.open()) << input.errorText();
  EXPECT_STREQ(request.consumer, "kestrova");
  EXPECT_EQ(request.offsets[0], 22u);
  // Edges follow the logical level: with active-low too, a rising edge means that the input became
  // active.
  EXPECT_EQ(request.config.flags, GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                                      GPIO_V2_LINE_FLAG_EDGE_FALLING | GPIO_V2_LINE_FLAG_ACTIVE_LOW);
  ASSERT_EQ(request.config.num_attrs, 1u);
  EXPECT_EQ(request.config.attrs[0].attr.id, static_cast<std::uint32_t>(GPIO_V2_LINE_ATTR_ID_DEBOUNCE));
  EXPECT_EQ(request.config.attrs[0].attr.debounce_period_us, GpioInput::kDebounceMicroseconds);

  DoorInput::Level level = DoorInput::Level::Inactive;
  // The pipe is empty, so the level comes from getValues, whose bit 1 is Active. It is filled in
  // even though the look reports Nothing.
  EXPECT_EQ(input.take(&level), DoorInput::Look::Nothing);  // no edge: the level now
  EXPECT_EQ(level, DoorInput::Level::Active);
  ASSERT_EQ(::write(pipeEnds[1], "ab", 2), 2);  // two edges wait
  EXPECT_EQ(input.take(&level), DoorInput::Look::Changed);
  EXPECT_EQ(level, DoorInput::Level::Active);
  // One of the two bytes is left, so a loop waiting on the descriptor wakes again for the second
  // edge.
  EXPECT_TRUE(IsReady(input.waitable()));
  EXPECT_EQ(input.take(&level), DoorInput::Look::Changed);
  EXPECT_EQ(level, DoorInput::Level::Inactive);
  input.close();
  // One "get" and two reads for three looks: the look without an edge did not try to read, which
  // would have blocked on the empty pipe.
  EXPECT_EQ(calls, (std::vector<std::string>{"open /dev/gpiochip1", "request", "close 10", "get", "read 1", "read 1",
                                             "close 11"}));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
}

}  // namespace
