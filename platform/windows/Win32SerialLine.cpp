#include "Win32SerialLine.h"

#include <windows.h>

#include <cctype>

#include "Diagnostics.h"
#include "Win32LineState.h"

namespace {

// How long a write may take to reach the driver, as on POSIX. The wake
// byte must be on its way before the reader's settle time starts; a port
// held back by a modem line never holds the program.
constexpr DWORD kWriteTimeMs = 500;

HANDLE Native(void* handle) {
  return static_cast<HANDLE>(handle);
}

// What the system says about `code`, in its own words, on one line.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  const DWORD size = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string said = size > 0 && text != nullptr ? std::string(text, size) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.' || said.back() == ' ')) {
    said.pop_back();
  }
  return said.empty() ? "system error " + std::to_string(code) : said;
}

}  // namespace

Win32SerialLine::Win32SerialLine(PortMap ports, CommStateWriter writeState)
    : ports_(std::move(ports)), writeState_(std::move(writeState)), handle_(INVALID_HANDLE_VALUE) {}

Win32SerialLine::~Win32SerialLine() {
  close();
}

std::string Win32SerialLine::SystemPath(const std::string& device) {
  const bool comName = device.size() > 3 && std::toupper(static_cast<unsigned char>(device[0])) == 'C' &&
                       std::toupper(static_cast<unsigned char>(device[1])) == 'O' &&
                       std::toupper(static_cast<unsigned char>(device[2])) == 'M' &&
                       device.find_first_not_of("0123456789", 3) == std::string::npos;
  return comName ? "\\\\.\\" + device : device;
}

bool Win32SerialLine::fail(const std::string& why) {
  errorText_ = device_.empty() ? why : device_ + ": " + why;
  return false;
}

bool Win32SerialLine::open(const std::string& portName) {
  close();
  device_ = ports_.deviceFor(portName);
  if (device_.empty()) return fail("no device for " + portName);
  // No sharing: while we hold the port, nobody else opens it, and a port
  // someone else holds is refused.
  const HANDLE handle = ::CreateFileA(SystemPath(device_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return fail("in use by another program");
    return fail(SystemText(error));
  }
  // A COM name may stand for something else (a file, NUL): only a serial
  // port has a line state.
  if (DCB dcb{}; (dcb.DCBlength = sizeof dcb, !::GetCommState(handle, &dcb))) {
    ::CloseHandle(handle);
    return fail("not a serial device");
  }
  handle_ = handle;
  errorText_.clear();
  return true;
}

bool Win32SerialLine::isOpen() const {
  return lost_ || handle_ != INVALID_HANDLE_VALUE;
}

void Win32SerialLine::close() {
  lost_ = false;
  if (handle_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(Native(handle_));
    handle_ = INVALID_HANDLE_VALUE;
  }
}

void Win32SerialLine::markLost(const std::string& why) {
  if (lost_) return;
  fail(why);
  close();
  lost_ = true;
}

bool Win32SerialLine::setImmediateReads() {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  COMMTIMEOUTS timeouts{};
  ::GetCommTimeouts(Native(handle_), &timeouts);
  // A read returns at once with whatever has arrived, possibly nothing.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeMs;
  return ::SetCommTimeouts(Native(handle_), &timeouts) != 0 || fail(SystemText(::GetLastError()));
}

bool Win32SerialLine::setLineSettings(const LineSettings& settings) {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  // Buffers that hold many replies between two looks; a driver that keeps
  // its own is no failure.
  ::SetupComm(Native(handle_), 4096, 4096);
  DCB current{};
  current.DCBlength = sizeof current;
  ::GetCommState(Native(handle_), &current);
  return writeState_(Native(handle_), ReaderDcb(current, settings.baudRate)) || fail(SystemText(::GetLastError()));
}

bool Win32SerialLine::setReceiveEventMask() {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  return ::SetCommMask(Native(handle_), EV_RXCHAR) != 0 || fail(SystemText(::GetLastError()));
}

void Win32SerialLine::escape(unsigned function, const char* what) {
  if (handle_ == INVALID_HANDLE_VALUE) return;  // a lost device: nothing left to switch
  if (::EscapeCommFunction(Native(handle_), function) != 0 || modemLinesSaid_) return;
  modemLinesSaid_ = true;
  Diagnostics::Warning(device_ + ": cannot switch " + what + " (" + SystemText(::GetLastError()) +
                       "); reading goes on");
}

void Win32SerialLine::setDtr(bool high) {
  escape(high ? SETDTR : CLRDTR, "DTR");
}

void Win32SerialLine::setRts(bool high) {
  escape(high ? SETRTS : CLRRTS, "RTS");
}

void Win32SerialLine::discardInput() {
  if (handle_ != INVALID_HANDLE_VALUE) ::PurgeComm(Native(handle_), PURGE_RXCLEAR);
}

std::size_t Win32SerialLine::write(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  // The write time-out bounds each call; one that moved nothing ends it.
  while (handle_ != INVALID_HANDLE_VALUE && done < size) {
    DWORD written = 0;
    const BOOL ok = ::WriteFile(Native(handle_), data + done, static_cast<DWORD>(size - done), &written, nullptr);
    if (!ok || written == 0) break;
    done += written;
  }
  return done;
}

ReadResult Win32SerialLine::read(std::uint8_t* data, std::size_t maxSize) {
  if (lost_) return ReadResult::lost();
  if (handle_ == INVALID_HANDLE_VALUE || maxSize == 0) return ReadResult::nothing();
  DWORD got = 0;
  if (::ReadFile(Native(handle_), data, static_cast<DWORD>(maxSize), &got, nullptr)) return ReadResult::bytes(got);
  const DWORD error = ::GetLastError();
  // A line error is cleared and reading goes on; a port that cannot even
  // say its errors any more has gone (a USB adapter pulled out).
  DWORD errors = 0;
  if (::ClearCommError(Native(handle_), &errors, nullptr)) return ReadResult::nothing();
  markLost(SystemText(error));
  return ReadResult::lost();
}
