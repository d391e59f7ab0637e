#pragma once

#include <QSerialPort>
#include <memory>

#include "PortMap.h"
#include "SerialLine.h"

// The serial line on QSerialPort. Works with or without a running event
// loop: a read with nothing buffered looks at the device itself.
class QtSerialLine : public SerialLine {
 public:
  explicit QtSerialLine(PortMap ports = {});

  bool open(const std::string& portName) override;
  bool isOpen() const override;
  void close() override;
  bool setImmediateReads() override;
  bool setLineSettings(const LineSettings& settings) override;
  bool setReceiveEventMask() override;
  void setDtr(bool high) override;
  void setRts(bool high) override;
  std::size_t write(const std::uint8_t* data, std::size_t size) override;
  std::size_t read(std::uint8_t* data, std::size_t maxSize) override;
  std::string errorText() const override;

 private:
  bool fail(const QString& why);
  bool applyLineSettings(const LineSettings& settings);

  PortMap ports_;
  // A new port object for every open: see open().
  std::unique_ptr<QSerialPort> port_;
  std::string errorText_;
};
