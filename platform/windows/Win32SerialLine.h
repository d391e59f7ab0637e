#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "PortMap.h"
#include "SerialLine.h"

// The serial line on a Windows COM port, through the Win32 comm calls:
// opened with no sharing (a second open, by us or another program, is
// refused), set from a known state with SetCommState, reads that return at
// once (COMMTIMEOUTS), the modem lines with EscapeCommFunction. Windows
// gives a COM port nothing to wait on short of overlapped reads, so the
// line has no waitable(): the headless reader polls it (SerialSource's
// kPolledLineLook). Plain C++, no Qt.
struct _DCB;  // <windows.h>'s DCB, kept out of this header

// Gives the port its line (a DCB); false with the reason in GetLastError().
// The line takes it as a parameter: a test hands in one that records it.
using CommStateWriter = std::function<bool(void* port, const _DCB& dcb)>;
// The system's own: SetCommState.
bool WriteCommState(void* port, const _DCB& dcb);

class Win32SerialLine : public SerialLine {
 public:
  // `writeState` gives the port its line (SetCommState); a test hands in
  // one that records the DCB.
  explicit Win32SerialLine(PortMap ports = {}, CommStateWriter writeState = WriteCommState);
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
  std::string errorText() const override { return errorText_; }

 private:
  bool fail(const std::string& why);
  void markLost(const std::string& why);
  void escape(unsigned function, const char* what);

  PortMap ports_;
  CommStateWriter writeState_;
  std::string device_;  // as the user named it, for messages
  void* handle_;        // INVALID_HANDLE_VALUE when closed
  // The device went away; its handle was closed at once, but the
  // connection still counts it open until it closes it itself.
  bool lost_ = false;
  // A port that cannot switch its modem lines (a pseudo-terminal under
  // Wine) says so once, not at every switch.
  bool modemLinesSaid_ = false;
  std::string errorText_;
};
