#include "RelayLock.h"

std::array<std::uint8_t, 4> RelayFrame(unsigned channel, LockState state) {
  const auto ch = static_cast<std::uint8_t>(channel);
  const std::uint8_t on = state == LockState::Released ? 1 : 0;
  return {0xA0, ch, on, static_cast<std::uint8_t>(0xA0 + ch + on)};
}

RelayLock::RelayLock(DoorOutputSpec output, std::unique_ptr<SerialLine> line)
    : spec_(std::move(output)), line_(std::move(line)) {}

RelayLock::~RelayLock() {
  close();
}

std::string RelayLock::describe() const {
  return "relay " + spec_.device + " channel " + std::to_string(spec_.channel);
}

bool RelayLock::open() {
  close();
  // The line's own port map names the device (MakeDoorLock); it opens it
  // exclusively, with the device's lock file.
  if (!line_->open("COM1")) {
    error_ = line_->errorText();
    return false;
  }
  // 9600 bit/s; the line's mark parity bit reads as a second stop bit to
  // the relay's 8N1 receiver, which takes it.
  if (!line_->setImmediateReads() || !line_->setLineSettings(LineSettings{9600})) {
    error_ = spec_.device + ": " + line_->errorText();
    line_->close();
    return false;
  }
  return send(LockState::Locked);
}

bool RelayLock::send(LockState state) {
  const auto frame = RelayFrame(spec_.channel, state);
  if (line_->write(frame.data(), frame.size()) == frame.size()) return true;
  const std::string why = line_->errorText();
  error_ = spec_.device + ": " + (why.empty() ? std::string("the relay takes nothing") : why);
  line_->close();
  return false;
}

bool RelayLock::drive(LockState state) {
  if (!line_->isOpen()) {
    if (error_.empty()) error_ = describe() + ": not open";
    return false;
  }
  return send(state);
}

void RelayLock::close() {
  if (!line_->isOpen()) return;
  send(LockState::Locked);
  line_->close();
}
