#include "Win32SerialLine.h"

#include <windows.h>

#include <cctype>

#include "Diagnostics.h"
#include "PortOperation.h"
#include "Win32CommCalls.h"
#include "Win32LineState.h"

namespace {

// How long a write may take to reach the driver, as on POSIX. The wake
// byte must be on its way before the reader's settle time starts; a port
// held back by a modem line never holds the program.
constexpr DWORD kWriteTimeMs = 500;
// How long the waiting read waits for its first byte before it ends with
// none and is left waiting again: one wake-up a minute on an idle line.
constexpr DWORD kWaitedReadMs = 60000;

HANDLE Native(void* handle) {
  return static_cast<HANDLE>(handle);
}

}  // namespace

Win32SerialLine::Win32SerialLine(PortMap ports, CommStateWriter writeState, std::shared_ptr<Win32CommCalls> calls)
    : ports_(std::move(ports)),
      writeState_(std::move(writeState)),
      calls_(calls ? std::move(calls) : SystemCommCalls()),
      handle_(INVALID_HANDLE_VALUE) {}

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
  const HANDLE handle = calls_->createFile(SystemPath(device_));
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return fail("in use by another program");
    return fail(SystemErrorText(error));
  }
  // A COM name may stand for something else (a file, NUL): only a serial
  // port has a line state.
  if (DCB dcb{}; (dcb.DCBlength = sizeof dcb, !calls_->getCommState(handle, &dcb))) {
    calls_->closeHandle(handle);
    return fail("not a serial device");
  }
  handle_ = handle;
  waiter_ = std::make_unique<PortOperation>(true);
  waiting_ = false;
  waits_ = true;
  errorText_.clear();
  return true;
}

bool Win32SerialLine::isOpen() const {
  return lost_ || handle_ != INVALID_HANDLE_VALUE;
}

Waitable Win32SerialLine::waitable() const {
  if (!waiter_ || (!lost_ && (handle_ == INVALID_HANDLE_VALUE || !waits_))) return {};
  return Waitable(reinterpret_cast<Waitable::Native>(waiter_->overlapped.hEvent));
}

void Win32SerialLine::close() {
  closePort();
  waiter_.reset();
  lost_ = false;
}

void Win32SerialLine::closePort() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  if (waiting_) {
    waiting_ = false;
    DWORD moved = 0;
    DWORD error = 0;
    if (!SettleOperation(*calls_, Native(handle_), *waiter_, 0, &moved, &error)) {
      // Never freed while the system may still write into it.
      waiter_.release();
      waiter_ = std::make_unique<PortOperation>(true);
    }
  }
  calls_->closeHandle(Native(handle_));
  handle_ = INVALID_HANDLE_VALUE;
}

void Win32SerialLine::markLost(const std::string& why) {
  if (lost_) return;
  fail(why);
  closePort();
  lost_ = true;
  // A wait on the line ends, and the read after it says the loss.
  if (waiter_) ::SetEvent(waiter_->overlapped.hEvent);
}

bool Win32SerialLine::setImmediateReads() {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  COMMTIMEOUTS timeouts{};
  ::GetCommTimeouts(Native(handle_), &timeouts);
  // A read returns at once with what has arrived; with nothing there it
  // waits for the first byte, up to kWaitedReadMs. Only the waiting read
  // meets an empty port: the others take what ClearCommError says is there.
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
  timeouts.ReadTotalTimeoutConstant = kWaitedReadMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeMs;
  return ::SetCommTimeouts(Native(handle_), &timeouts) != 0 || fail(SystemErrorText(::GetLastError()));
}

bool Win32SerialLine::setLineSettings(const LineSettings& settings) {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  // Buffers that hold many replies between two looks; a driver that keeps
  // its own is no failure.
  ::SetupComm(Native(handle_), 4096, 4096);
  DCB current{};
  current.DCBlength = sizeof current;
  ::GetCommState(Native(handle_), &current);
  return writeState_(Native(handle_), ReaderDcb(current, settings.baudRate)) ||
         fail(SystemErrorText(::GetLastError()));
}

bool Win32SerialLine::setReceiveEventMask() {
  if (handle_ == INVALID_HANDLE_VALUE) return fail("port is not open");
  return ::SetCommMask(Native(handle_), EV_RXCHAR) != 0 || fail(SystemErrorText(::GetLastError()));
}

void Win32SerialLine::escape(unsigned function, const char* what) {
  if (handle_ == INVALID_HANDLE_VALUE) return;  // a lost device: nothing left to switch
  if (::EscapeCommFunction(Native(handle_), function) != 0 || modemLinesSaid_) return;
  modemLinesSaid_ = true;
  Diagnostics::Warning(device_ + ": cannot switch " + what + " (" + SystemErrorText(::GetLastError()) +
                       "); reading goes on");
}

void Win32SerialLine::setDtr(bool high) {
  escape(high ? SETDTR : CLRDTR, "DTR");
}

void Win32SerialLine::setRts(bool high) {
  escape(high ? SETRTS : CLRRTS, "RTS");
}

void Win32SerialLine::discardInput() {
  if (handle_ == INVALID_HANDLE_VALUE) return;
  ::PurgeComm(Native(handle_), PURGE_RXCLEAR);
  // A byte the waiting read took already is thrown away with the rest.
  DWORD moved = 0;
  if (waiting_ && calls_->overlappedResult(Native(handle_), &waiter_->overlapped, &moved)) waiting_ = false;
}

std::size_t Win32SerialLine::write(const std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  // Each write waits for its operation within the driver's write time-out
  // and a little more; one that moved nothing ends it.
  while (handle_ != INVALID_HANDLE_VALUE && done < size) {
    auto op = std::make_unique<PortOperation>(false);
    DWORD written = 0;
    if (!calls_->writeFile(Native(handle_), data + done, static_cast<DWORD>(size - done), &written, op->start())) {
      if (::GetLastError() != ERROR_IO_PENDING) break;
      DWORD error = 0;
      if (!SettleOperation(*calls_, Native(handle_), *op, kWriteTimeMs + kSettleMs, &written, &error)) {
        op.release();  // never freed while the system may still write into it
        break;
      }
      done += written;
      if (error != 0) break;
    } else {
      done += written;
    }
    if (written == 0) break;
  }
  return done;
}

