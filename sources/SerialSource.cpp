#include "SerialSource.h"

SerialSource::SerialSource(ReaderConnection& connection, std::string device, Now now)
    : connection_(connection), device_(std::move(device)), now_(std::move(now)) {}

void SerialSource::start() {
  connection_.OpenPort();
  connection_.WakeReader();
}

std::vector<KeyEvent> SerialSource::poll() {
  std::vector<KeyEvent> events;
  if (const auto reply = connection_.pollReply()) {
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
