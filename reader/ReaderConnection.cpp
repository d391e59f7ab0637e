#include "ReaderConnection.h"

#include <algorithm>
#include <thread>

#include "FormatReaderLine.h"
#include "ReaderError.h"

using namespace std::chrono_literals;

namespace {

// The texts are the program's own: note the Latin "H" and "p" in them.
constexpr char kCannotOpen[] = "Hевозможно откpыть поpт COM";
constexpr char kCannotConfigure[] = "Ошибка инициализации поpта COM";
// In the same style: the device of an open port went away.
constexpr char kLost[] = "Потеряна связь с поpтом COM";

}  // namespace

void ReaderConnection::sleepWait(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

ReaderConnection::ReaderConnection(SerialLine& line, Wait wait)
    : line_(line), wait_(std::move(wait)) {}

void ReaderConnection::lowerDtr() {
  if (line_.isOpen()) {
    line_.setDtr(false);
  }
}

void ReaderConnection::closePort() {
  if (line_.isOpen()) {
    line_.close();
  }
  // Bytes of a reply from before the close belong to no later reply.
  framer_.reset();
}

void ReaderConnection::OpenPort() {
  lowerDtr();
  wait_(500ms);
  closePort();

  const std::string number = std::to_string(portNumber_);
  if (!line_.open(portName())) {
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
    // Whatever a reader or a killed program left on the line is no reply.
    line_.discardInput();
    framer_.reset();
    line_.write(&WakeByte, 1);
  }
  wait_(200ms);
}

std::optional<std::string> ReaderConnection::Poll() {
  if (const auto reply = pollReply()) {
    return FormatReaderLine(*reply);
  }
  return std::nullopt;
}

std::optional<ReaderReply> ReaderConnection::pollReply() {
  if (!line_.isOpen()) {
    return std::nullopt;
  }
  // With no room the line is not read at all: reading nothing would look
  // like a quiet poll and drop the start of a reply the framer holds.
  if (const std::size_t room = std::min(kMaxBurst, framer_.room()); room > 0) {
    std::uint8_t burst[kMaxBurst];
    bool more = false;
    framer_.take(burst, readBurst(burst, room, &more));
  }
  return framer_.next();
}

std::optional<std::string> ReaderConnection::CatchUp() {
  if (framer_.waiting() <= kMaxLag) {
    return std::nullopt;
  }
  return FormatReaderLine(*framer_.next());
}

std::vector<std::uint8_t> ReaderConnection::readArrived(bool* more) {
  std::vector<std::uint8_t> burst(kMaxBurst);
  burst.resize(readBurst(burst.data(), kMaxBurst, more));
  return burst;
}

std::size_t ReaderConnection::readBurst(std::uint8_t* burst, std::size_t limit, bool* more) {
  std::size_t got = 0;
  *more = false;
  while (line_.isOpen()) {
    if (got == limit) {
      *more = true;
      break;
    }
    const ReadResult result = line_.read(burst + got, limit - got);
    if (result.outcome == ReadResult::Outcome::Lost) {
      const std::string reason = line_.errorText();
      TurnOff();
      throw ReaderLost(kLost + std::to_string(portNumber_), reason);
    }
    if (result.outcome == ReadResult::Outcome::Nothing) {
      break;
    }
    got += result.count;
  }
  return got;
}

void ReaderConnection::TurnOff() {
  lowerDtr();
  closePort();
}

void ReaderConnection::SelectPort(int portNumber) {
  lowerDtr();
  closePort();
  wait_(500ms);
  portNumber_ = portNumber;
}

void ReaderConnection::SelectSpeed(int speed) {
  lowerDtr();
  closePort();
  portSpeed_ = speed;
  wait_(400ms);
}

std::string ReaderConnection::portName() const {
  return "COM" + std::to_string(portNumber_);
}

std::string ReaderConnection::StatusText() const {
  return " " + portName() + ", speed: " + std::to_string(portSpeed_);
}
