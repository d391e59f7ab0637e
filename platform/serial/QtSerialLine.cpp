#include "QtSerialLine.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "LineTermios.h"
#include "PortLock.h"

namespace {

// How long a write may take to reach the line. The wake byte must be on the
// wire before the reader's settle time starts.
constexpr int kWriteTimeoutMs = 500;

// Puts a device's line back to a plain state through a descriptor of our
// own, for a port that QSerialPort could open but not set up.
bool ResetDevice(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  std::string ignored;
  const bool reset = ResetTermios(fd, &ignored);
  ::close(fd);
  return reset;
}

}  // namespace

QtSerialLine::QtSerialLine(PortMap ports)
    : ports_(std::move(ports)), port_(std::make_unique<QSerialPort>()) {}

QtSerialLine::~QtSerialLine() = default;

bool QtSerialLine::fail(const std::string& why) {
  errorText_ = device_.empty() ? why : device_ + ": " + why;
  port_->clearError();
  return false;
}

bool QtSerialLine::openPort() {
  port_ = std::make_unique<QSerialPort>();
  // The device's own path, so that the lock file is the same whichever
  // name the user gave it.
  port_->setPortName(QString::fromStdString(realDevice_));
  port_->setReadBufferSize(kReadBufferSize);
  QObject::connect(port_.get(), &QSerialPort::errorOccurred,
                   [this](QSerialPort::SerialPortError error) { onError(error); });
  // QSerialPort takes a lock file and TIOCEXCL, so a port that another
  // program holds fails here.
  return port_->open(QIODevice::ReadWrite);
}

bool QtSerialLine::open(const std::string& portName) {
  lost_ = false;
  device_ = ports_.deviceFor(portName);
  if (device_.empty()) {
    return fail("no device for " + portName);
  }
  realDevice_ = RealDevicePath(device_);
  // QSerialPort reads a lock file that is there with a blocking open; a
  // FIFO in its place (the lock folder is everyone's) would hang us.
  if (const std::string strange = StrangeLockFile(realDevice_); !strange.empty()) {
    return fail("its lock file " + strange + " is no regular file");
  }
  if (openPort()) {
    errorText_.clear();
    return true;
  }
  const QSerialPort::SerialPortError error = port_->error();
  if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
    const std::string holder = DeviceHolder(realDevice_);
    if (!holder.empty()) {
      return fail("in use by " + holder);
    }
    if (::access(device_.c_str(), R_OK | W_OK) == 0) {
      // Readable and writable, yet refused: another program holds it.
      return fail("in use by another program");
    }
    return fail(port_->errorString().toStdString());
  }
  if (error == QSerialPort::DeviceNotFoundError) {
    return fail(port_->errorString().toStdString());
  }
  // Opened, but its settings could not be read back and written: a program
  // killed while it held the port left a state QSerialPort cannot take.
  const std::string why = port_->errorString().toStdString();
  port_ = std::make_unique<QSerialPort>();
  if (ResetDevice(realDevice_) && openPort()) {
    errorText_.clear();
    return true;
  }
  return fail(why);
}

bool QtSerialLine::isOpen() const {
  return lost_ || port_->isOpen();
}

void QtSerialLine::close() {
  lost_ = false;
  port_->close();
  port_->clearError();
}

void QtSerialLine::onError(QSerialPort::SerialPortError error) {
  if (error == QSerialPort::ResourceError && port_->isOpen()) {
    markLost(port_->errorString().toStdString());
  }
}

void QtSerialLine::markLost(const std::string& why) {
  if (lost_) {
    return;
  }
  fail(why);
  lost_ = true;
  // One place, one reaction: the descriptor of a device that has gone only
  // ever reports itself ready, so it is closed now, not at the next poll.
  port_->close();
  port_->clearError();
}

bool QtSerialLine::setImmediateReads() {
  // QSerialPort never blocks in read(): it returns what has arrived.
  return port_->isOpen() || fail("port is not open");
}

bool QtSerialLine::setLineSettings(const LineSettings& settings) {
  if (!port_->isOpen()) {
    return fail("port is not open");
  }
  std::string error;
  return WriteReaderTermios(static_cast<int>(port_->handle()), settings.baudRate, &error) ||
         fail(error);
}

bool QtSerialLine::setReceiveEventMask() {
  // Linux has no receive event mask: the descriptor is readable when a
  // character has arrived, which is all the mask would ask for.
  return port_->isOpen() || fail("port is not open");
}

void QtSerialLine::setDtr(bool high) {
  // Fails on a pseudo-terminal (no modem lines); of no interest either way.
  if (!port_->isOpen()) return;  // a lost device: nothing left to switch
  port_->setDataTerminalReady(high);
  port_->clearError();
}

void QtSerialLine::setRts(bool high) {
  if (!port_->isOpen()) return;
  port_->setRequestToSend(high);
  port_->clearError();
}

void QtSerialLine::discardInput() {
  port_->clear(QSerialPort::Input);
  port_->clearError();
}

std::size_t QtSerialLine::write(const std::uint8_t* data, std::size_t size) {
  const qint64 queued = port_->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  if (queued <= 0) {
    port_->clearError();
    return 0;
  }
  // write() only queues; push the bytes out now.
  while (port_->bytesToWrite() > 0 && port_->waitForBytesWritten(kWriteTimeoutMs)) {
  }
  port_->clearError();
  return static_cast<std::size_t>(queued);
}

ReadResult QtSerialLine::read(std::uint8_t* data, std::size_t maxSize) {
  if (lost_) {
    return ReadResult::lost();
  }
  if (!port_->isOpen() || maxSize == 0) {
    return ReadResult::nothing();
  }
  if (port_->bytesAvailable() == 0) {
    // Without an event loop nothing is buffered until we look. One poll()
    // tells both whether bytes wait and whether the device hung up.
    pollfd pfd{static_cast<int>(port_->handle()), POLLIN, 0};
    if (::poll(&pfd, 1, 0) > 0) {
      if (pfd.revents & POLLIN) {
        port_->waitForReadyRead(0);
      }
      if (lost_) {
        return ReadResult::lost();
      }
      if (port_->bytesAvailable() == 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        markLost("the device hung up");
        return ReadResult::lost();
      }
    }
    port_->clearError();
  }
  const qint64 got = port_->read(reinterpret_cast<char*>(data), static_cast<qint64>(maxSize));
  if (got <= 0) {
    port_->clearError();
    return ReadResult::nothing();
  }
  return ReadResult::bytes(static_cast<std::size_t>(got));
}

std::string QtSerialLine::errorText() const {
  return errorText_;
}
