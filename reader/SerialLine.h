#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the reader's line is framed. The reader needs 8 data bits, mark parity
// (a parity bit that is always 1) and one stop bit; only the speed varies.
struct LineSettings {
  enum class Parity { None, Even, Odd, Mark, Space };

  int baudRate = 9600;
  int dataBits = 8;
  Parity parity = Parity::Mark;
  int stopBits = 1;

  friend bool operator==(const LineSettings& a, const LineSettings& b) {
    return a.baudRate == b.baudRate && a.dataBits == b.dataBits && a.parity == b.parity &&
           a.stopBits == b.stopBits;
  }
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
  // Applies speed and framing. False for a setting the port cannot take.
  virtual bool setLineSettings(const LineSettings& settings) = 0;
  // Asks to be told of received characters, where the system has such a
  // mask; elsewhere it succeeds without doing anything.
  virtual bool setReceiveEventMask() = 0;

  virtual void setDtr(bool high) = 0;
  virtual void setRts(bool high) = 0;

  // Both return the count of bytes moved; 0 on failure.
  virtual std::size_t write(const std::uint8_t* data, std::size_t size) = 0;
  virtual std::size_t read(std::uint8_t* data, std::size_t maxSize) = 0;

  // What the system said about the last failed call.
  virtual std::string errorText() const = 0;
};
