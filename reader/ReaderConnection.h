#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ReaderReply.h"
#include "ReplyFramer.h"
#include "SerialLine.h"

// The one link between the program and the key reader: which port and speed
// are chosen, the open port, the switch-on and wake sequence, the poll that
// collects replies, and switching off.
//
// The reader is switched on by DTR high and off by DTR low; RTS is held low
// and one wake byte follows the switch-on. Every operation runs to its end,
// waits included, on the caller's thread. Waits go through the given wait
// function so that tests can record them instead of sleeping.
class ReaderConnection {
 public:
  using Wait = std::function<void(std::chrono::milliseconds)>;

  static constexpr std::uint8_t WakeByte = 0x55;
  // The most one poll takes from the line; the rest waits for the next.
  static constexpr std::size_t kMaxBurst = 256;
  // The replies that may still wait after a poll. A few keys at once come
  // out one per poll (three queued between two polls on three successive
  // polls); a poll with more waiting is behind, and CatchUp() brings it back
  // to this, so no reply waits more than two polls after it was read.
  static constexpr std::size_t kMaxLag = 2;

  // Sleeps on the calling thread.
  static void sleepWait(std::chrono::milliseconds duration);

  explicit ReaderConnection(SerialLine& line, Wait wait = &ReaderConnection::sleepWait);

  // Switches the reader off, reopens the chosen port and configures it.
  // Throws ReaderError when the port cannot be opened or configured; a port
  // that opened but failed to configure stays open until the next close.
  void OpenPort();
  // Switches the reader on and sends it the wake byte. Bytes that arrived
  // before it are no reply of this session and are thrown away.
  void WakeReader();
  // Collects the bytes that have arrived and returns the display line of the
  // next complete reply, one per poll (see ReplyFramer). A poll takes no
  // more than the framer has room for: the rest waits on the line, so no
  // reply is lost however far behind the polls are. Throws ReaderLost,
  // after switching off and closing the port, when the device is gone.
  std::optional<std::string> Poll();
  // The same, with the reply itself.
  std::optional<ReaderReply> pollReply();
  // After a poll: the line of the next waiting reply while more than
  // kMaxLag wait, nothing otherwise. A poll that is behind shows these too,
  // in order.
  std::optional<std::string> CatchUp();
  // For a program that frames replies itself as bytes arrive: the bytes
  // that have arrived, up to kMaxBurst (*more says whether more wait).
  // Throws ReaderLost, after switching off and closing the port, when the
  // device is gone.
  std::vector<std::uint8_t> readArrived(bool* more);
  // What to wait on for the next bytes; none with no port open.
  Waitable lineWaitable() const { return line_.isOpen() ? line_.waitable() : Waitable(); }
  // Switches the reader off and closes the port.
  void TurnOff();
  // Choosing a port or a speed closes the port; the choice takes effect at
  // the next OpenPort.
  void SelectPort(int portNumber);
  void SelectSpeed(int speed);

  // " COM1, speed: 9600"
  std::string StatusText() const;
  // "COM1"
  std::string portName() const;

  int PortNumber() const { return portNumber_; }
  int PortSpeed() const { return portSpeed_; }
  // True while a port is open (the port handle is valid).
  bool isPortOpen() const { return line_.isOpen(); }

 private:
  // Reads what has arrived into `burst`, up to `limit` bytes (at most
  // kMaxBurst), and returns the count; throws ReaderLost as readArrived does.
  std::size_t readBurst(std::uint8_t* burst, std::size_t limit, bool* more);
  void lowerDtr();
  void closePort();

  SerialLine& line_;
  Wait wait_;
  int portNumber_ = 1;
  int portSpeed_ = 9600;
  ReplyFramer framer_;
};
