#pragma once

#include <QSerialPort>
#include <memory>

#include "PortMap.h"
#include "SerialLine.h"

// The serial line on QSerialPort. Works with or without a running event
// loop: a read with nothing buffered looks at the device itself.
class QtSerialLine : public SerialLine {
 public:
  // What QSerialPort may hold unread. A device that floods the line fills
  // it and then the kernel's own bounded buffer; past that bytes are lost,
  // never memory.
  static constexpr qint64 kReadBufferSize = 4096;

  explicit QtSerialLine(PortMap ports = {});
  ~QtSerialLine() override;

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
  std::string errorText() const override;
  int descriptor() const override { return port_->isOpen() ? static_cast<int>(port_->handle()) : -1; }

 private:
  bool fail(const std::string& why);
  bool openPort();
  void onError(QSerialPort::SerialPortError error);
  void markLost(const std::string& why);

  PortMap ports_;
  std::string device_;      // as the user named it, for messages
  std::string realDevice_;  // what it resolves to, for opening and locking
  // A new port object for every open, so that no setting of an earlier
  // session is applied again.
  std::unique_ptr<QSerialPort> port_;
  // The device went away; the port was closed at once (a hung-up descriptor
  // would wake the event loop without end), but the connection still counts
  // it open until it closes it itself.
  bool lost_ = false;
  std::string errorText_;
};
