#pragma once

#include "KeySource.h"
#include "ReaderConnection.h"
#include "SilenceFramer.h"

// The serial key reader: a touch for every reply, with the window's line.
// It reads the line as bytes arrive (the read loop waits on the line, or
// polls one that has nothing to wait on), so a key is an event as soon as
// its reply is in.
class SerialSource : public KeySource {
 public:
  // How often a line with nothing to wait on (a Windows COM port whose
  // driver ends a waiting read at once) is read:
  // well inside the framer's silence (SilenceFramer::kBurstEnd), so that a
  // reply's bytes are framed by their silence as on a line that is waited
  // on, and rare enough to cost next to nothing.
  static constexpr std::chrono::milliseconds kPolledLineLook{20};

  // The connection's port and speed are chosen already; `device` is the
  // path its port stands for.
  SerialSource(ReaderConnection& connection, std::string device, Now now);

  void start() override;
  std::vector<KeyEvent> poll() override;
  void stop() override;
  std::string port() const override { return connection_.portName(); }
  std::string describe() const override;
  NextLook next() const override;

 private:
  ReaderConnection& connection_;
  std::string device_;
  Now now_;
  SilenceFramer framer_;
  bool moreWaiting_ = false;  // the last look left bytes unread
};
