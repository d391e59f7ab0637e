#pragma once

#include "KeySource.h"
#include "ReaderConnection.h"

// The serial key reader: a touch for every reply, with the window's line.
class SerialSource : public KeySource {
 public:
  // The connection's port and speed are chosen already; `device` is the
  // path its port stands for.
  SerialSource(ReaderConnection& connection, std::string device, Now now);

  void start() override;
  std::vector<KeyEvent> poll() override;
  void stop() override;
  std::string port() const override { return connection_.portName(); }
  std::string describe() const override;

 private:
  ReaderConnection& connection_;
  std::string device_;
  Now now_;
};
