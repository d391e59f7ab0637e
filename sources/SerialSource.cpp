#include "SerialSource.h"

SerialSource::SerialSource(ReaderConnection& connection, std::string device, Now now)
    : connection_(connection), device_(std::move(device)), now_(std::move(now)) {}

void SerialSource::Start() {
  connection_.OpenPort();
  connection_.WakeReader();
}

std::vector<KeyEvent> SerialSource::Poll() {
  std::vector<KeyEvent> events;
  if (const auto reply = connection_.PollReply()) {
    events.push_back(TouchFromReply(*reply, now_(), Port(), device_));
  }
  return events;
}

void SerialSource::Stop() {
  connection_.TurnOff();
}

std::string SerialSource::Describe() const {
  return connection_.StatusText().substr(1) + " on " + device_;
}
