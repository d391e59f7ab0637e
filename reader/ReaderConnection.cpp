#include "ReaderConnection.h"

#include <thread>

#include "FormatReaderLine.h"
#include "ReaderError.h"

using namespace std::chrono_literals;

namespace {

// The texts are the program's own: note the Latin "H" and "p" in them.
constexpr char kCannotOpen[] = "Hевозможно откpыть поpт COM";
constexpr char kCannotConfigure[] = "Ошибка инициализации поpта COM";

}  // namespace

void ReaderConnection::SleepWait(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

ReaderConnection::ReaderConnection(SerialLine& line, Wait wait)
    : line_(line), wait_(std::move(wait)) {}

void ReaderConnection::LowerDtr() {
  if (line_.isOpen()) {
    line_.setDtr(false);
  }
}

void ReaderConnection::ClosePort() {
  if (line_.isOpen()) {
    line_.close();
  }
  // Bytes of a reply from before the close belong to no later reply.
  held_ = 0;
}

void ReaderConnection::OpenPort() {
  LowerDtr();
  wait_(500ms);
  ClosePort();

  const std::string number = std::to_string(portNumber_);
  if (!line_.open(PortName())) {
    throw ReaderError(kCannotOpen + number, line_.errorText());
  }
  LineSettings settings;
  settings.baudRate = portSpeed_;
  // In this order, each only once the steps before it succeeded.
  if (!line_.setImmediateReads() || !line_.setLineSettings(settings) ||
      !line_.setReceiveEventMask()) {
    throw ReaderError(kCannotConfigure + number, line_.errorText());
  }
}

void ReaderConnection::WakeReader() {
  // With no port open these do nothing, but the waits still happen.
  if (line_.isOpen()) {
    line_.setDtr(true);
    line_.setRts(false);
  }
  wait_(100ms);
  if (line_.isOpen()) {
    line_.write(&WakeByte, 1);
  }
  wait_(200ms);
}

std::optional<std::string> ReaderConnection::Poll() {
  if (!line_.isOpen()) {
    return std::nullopt;
  }
  // Read only what the current reply still lacks, so that a reply split
  // across two polls is put back together instead of shown as two broken
  // ones, and queued replies still come out one per poll.
  const std::size_t got = line_.read(reply_.data() + held_, kReplySize - held_);
  held_ += got;
  if (held_ == kReplySize || (got == 0 && held_ > 0)) {
    // A full reply, or a short burst that got nothing more since the last
    // poll: decode the buffer as it stands. Positions a short burst did not
    // fill keep what the previous reply left there.
    held_ = 0;
    return FormatReaderLine(reply_);
  }
  return std::nullopt;
}

void ReaderConnection::TurnOff() {
  LowerDtr();
  ClosePort();
}

void ReaderConnection::SelectPort(int portNumber) {
  LowerDtr();
  ClosePort();
  wait_(500ms);
  portNumber_ = portNumber;
}

void ReaderConnection::SelectSpeed(int speed) {
  LowerDtr();
  ClosePort();
  portSpeed_ = speed;
  wait_(400ms);
}

std::string ReaderConnection::PortName() const {
  return "COM" + std::to_string(portNumber_);
}

std::string ReaderConnection::StatusText() const {
  return " COM" + std::to_string(portNumber_) + ", speed: " + std::to_string(portSpeed_);
}
