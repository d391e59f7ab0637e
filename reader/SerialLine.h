#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Waitable.h"

// The reader's line is always 8 data bits, mark parity (a parity bit that is
// always 1) and one stop bit, raw, with no flow control; only the speed
// varies.
struct LineSettings {
  int baudRate = 9600;
};

// What one read from the line found. "Nothing yet" and "the device is gone"
// are different answers: the first is the normal quiet line, the second
// ends the session.
struct ReadResult {
  enum class Outcome { Bytes, Nothing, Lost };

  Outcome outcome = Outcome::Nothing;
  std::size_t count = 0;  // bytes moved, for Outcome::Bytes

  static ReadResult bytes(std::size_t n) { return {n > 0 ? Outcome::Bytes : Outcome::Nothing, n}; }
  static ReadResult nothing() { return {}; }
  static ReadResult lost() { return {Outcome::Lost, 0}; }
};

// One serial port, by its COM name. This is all the reader connection needs
// from the operating system; the calls that can fail say so, the others are
// best effort and their failures are of no interest to the caller.
class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Opens the port named "COM1", "COM2", ... for exclusive reading and
  // writing. False when it cannot be opened; errorText() then says why.
  virtual bool open(const std::string& portName) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;

  // Makes reads return at once with whatever has arrived, possibly nothing.
  virtual bool setImmediateReads() = 0;
  // Sets the whole line from a known state: the speed, the fixed framing,
  // raw bytes, modem lines ignored. False for a setting the port cannot take.
  virtual bool setLineSettings(const LineSettings& settings) = 0;
  // Asks to be told of received characters, where the system has such a
  // mask; elsewhere it succeeds without doing anything.
  virtual bool setReceiveEventMask() = 0;

  virtual void setDtr(bool high) = 0;
  virtual void setRts(bool high) = 0;

  // Throws away whatever has arrived and not been read yet.
  virtual void discardInput() = 0;
  // The count of bytes moved; 0 on failure.
  virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;
  // Never waits. After Outcome::Lost, errorText() says what the system said.
  virtual ReadResult read(std::uint8_t* data, std::size_t maxSize) = 0;

  // Ready when bytes arrive or the device hangs up, to wait on; none where
  // there is nothing to wait on (the port is closed, or the line is only
  // polled).
  virtual Waitable waitable() const { return {}; }

  // What the system said about the last failed call.
  virtual std::string errorText() const = 0;
};
