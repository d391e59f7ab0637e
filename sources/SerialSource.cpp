#include "SerialSource.h"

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
  if (moreWaiting_) return {-1, std::chrono::milliseconds(0)};
  const int fd = connection_.lineDescriptor();
  // With no descriptor to wait on, look again as the window would poll,
  // rather than wait for nothing.
  if (fd < 0) return {-1, SilenceFramer::kQuiet};
  return {fd, framer_.dueIn(SilenceFramer::Clock::now())};
}
