#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "PortMap.h"
#include "SerialLine.h"

// The serial line on a Windows COM port, through the Win32 comm calls:
// opened with no sharing (a second open, by us or another program, is
// refused), set from a known state with SetCommState, the modem lines with
// EscapeCommFunction. The port is opened for
// overlapped I/O: after a read that found nothing, a one-byte read is left
// waiting for the next byte, and its event is the line's waitable(), so the
// headless reader sleeps until a byte arrives or the port goes away. A read
// never waits (it takes what ClearCommError says is queued), a write waits
// for its operation within a bound, and no operation is left in flight when
// the line closes. A port that goes away is noticed by a failing ReadFile
// or ClearCommError. Plain C++, no Qt.
struct _DCB;  // <windows.h>'s DCB, kept out of this header
class Win32CommCalls;
struct PortOperation;

// Gives the port its line (a DCB); false with the reason in GetLastError().
// The line takes it as a parameter: a test hands in one that records it.
using CommStateWriter = std::function<bool(void* port, const _DCB& dcb)>;
// The system's own: SetCommState.
bool WriteCommState(void* port, const _DCB& dcb);

class Win32SerialLine : public SerialLine {
 public:
  // `writeState` gives the port its line (SetCommState); a test hands in
  // one that records the DCB. `calls` are the reads, writes and checks on
  // the port (the system's when not given); a test hands in a stand-in.
  explicit Win32SerialLine(PortMap ports = {}, CommStateWriter writeState = WriteCommState,
                           std::shared_ptr<Win32CommCalls> calls = nullptr);
  ~Win32SerialLine() override;
  Win32SerialLine(const Win32SerialLine&) = delete;
  Win32SerialLine& operator=(const Win32SerialLine&) = delete;

  // "COM3" (any case) is opened as \\.\COM3, which every COM number needs
  // past COM9; any other name as it stands.
  static std::string SystemPath(const std::string& device);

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
  Waitable waitable() const override;
  std::string errorText() const override { return errorText_; }

 private:
  bool fail(const std::string& why);
  void markLost(const std::string& why);
  bool survives(unsigned long readError);
  void closePort();
  ReadResult takeWaited(std::uint8_t* data);
  ReadResult readQueued(std::uint8_t* data, std::size_t size);
  std::size_t arm(std::uint8_t* data);
  void escape(unsigned function, const char* what);

  PortMap ports_;
  CommStateWriter writeState_;
  std::shared_ptr<Win32CommCalls> calls_;
  std::string device_;  // as the user named it, for messages
  void* handle_;        // INVALID_HANDLE_VALUE when closed
  // The one-byte read left waiting for the next byte; its event is the
  // waitable(). Made at open, signalled then, so that the first look reads.
  std::unique_ptr<PortOperation> waiter_;
  bool waiting_ = false;  // waiter_ is in flight
  // A port whose waiting read ends at once with nothing (a driver that
  // ignores the time-outs) is polled instead: it has no waitable().
  bool waits_ = true;
  // The device went away; its handle was closed at once, but the
  // connection still counts it open until it closes it itself.
  bool lost_ = false;
  // A port that cannot switch its modem lines (a pseudo-terminal under
  // Wine) says so once, not at every switch.
  bool modemLinesSaid_ = false;
  std::string errorText_;
};
