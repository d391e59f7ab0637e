/*
 * Turns the bytes of a reader connection into touch events. start() opens the port and clears the
 * framing; each poll() reads, feeds the framer and drains its replies; next() then chooses the
 * wait from what that poll left behind.
 */
#include "SerialSource.h"

#include <algorithm>

SerialSource::SerialSource(ReaderConnection& connection, std::string device, Now now)
    : connection_(connection), device_(std::move(device)), now_(std::move(now)) {}

void SerialSource::start() {
  connection_.OpenPort();
  connection_.WakeReader();
  framer_.reset();
  moreWaiting_ = false;
}

std::vector<KeyEvent> SerialSource::poll() {
  const std::vector<std::uint8_t> bytes = connection_.readArrived(&moreWaiting_);
  // One time serves both calls: when bytes have just arrived the silence is zero, so silentUntil()
  // ends nothing, and without new bytes it counts from the last arrival.
  const auto now = SilenceFramer::Clock::now();
  framer_.arrived(bytes.data(), bytes.size(), now);
  framer_.silentUntil(now);
  std::vector<KeyEvent> events;
  while (const auto reply = framer_.next()) {
    events.push_back(TouchFromReply(*reply, now_(), port(), device_));
  }
  return events;
}

void SerialSource::stop() {
  connection_.TurnOff();
}

std::string SerialSource::describe() const {
  return connection_.StatusText().substr(1) + " on " + device_;
}

NextLook SerialSource::next() const {
  if (moreWaiting_) return {Waitable(), std::chrono::milliseconds(0)};
  const Waitable line = connection_.lineWaitable();
  // A line with nothing to wait on (a closed port, a line that is only
  // polled) is looked at again after its own short pause.
  const auto due = framer_.dueIn(SilenceFramer::Clock::now());
  if (line.none()) {
    if (!connection_.isPortOpen()) return {Waitable(), SilenceFramer::kQuiet};
    // A burst or fragment falling due can shorten the pause, never lengthen it.
    return {Waitable(), due ? std::min(*due, kPolledLineLook) : kPolledLineLook};
  }
  return {line, due};
}
