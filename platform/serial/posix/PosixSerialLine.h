#pragma once

#include "LineTermios.h"
#include "PortLock.h"
#include "PortMap.h"
#include "SerialLine.h"

// The serial line on a POSIX terminal device: opened without blocking and
// exclusively (a lock file and TIOCEXCL), set up through termios2, read and
// written without ever waiting long. The window polls it on a timer; the
// headless reader waits on its descriptor (its waitable()). Plain C++, no Qt.
class PosixSerialLine : public SerialLine {
 public:
  // `writeTermios` gives the kernel the line's settings; a test hands in
  // one that records them.
  explicit PosixSerialLine(PortMap ports = {}, TermiosWriter writeTermios = WriteTermios2);
  ~PosixSerialLine() override;
  PosixSerialLine(const PosixSerialLine&) = delete;
  PosixSerialLine& operator=(const PosixSerialLine&) = delete;

  bool open(const std::string& portName) override;
  bool isOpen() const override;
  void close() override;
  bool setImmediateReads() override;
  bool setLineSettings(const LineSettings& settings) override;
  bool setReceiveEventMask() override;
  void setDtr(bool high) override;
  void setRts(bool high) override;
  void discardInput() override;
  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  ReadResult read(std::uint8_t* data, std::size_t maxSize) override;
  std::string errorText() const override { return errorText_; }
  Waitable waitable() const override { return Waitable(fd_); }

 private:
  bool fail(const std::string& why);
  // Says why the device could not be opened (errno as open() left it).
  bool failOpen(int error);
  void markLost(const std::string& why);
  void setModemLine(int line, bool high);

  PortMap ports_;
  TermiosWriter writeTermios_;
  std::string device_;      // as the user named it, for messages
  std::string realDevice_;  // what it resolves to, for opening and locking
  PortLockFile lock_;
  int fd_ = -1;
  // The device went away; its descriptor was closed at once (a hung-up
  // descriptor only ever reports itself ready), but the connection still
  // counts it open until it closes it itself.
  bool lost_ = false;
  std::string errorText_;
};
