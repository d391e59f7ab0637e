#include "QtSerialLine.h"

namespace {

// How long a write may take to reach the line. The wake byte must be on the
// wire before the reader's settle time starts.
constexpr int kWriteTimeoutMs = 500;

}  // namespace

QtSerialLine::QtSerialLine(PortMap ports)
    : ports_(std::move(ports)), port_(std::make_unique<QSerialPort>()) {}

bool QtSerialLine::fail(const QString& why) {
  errorText_ = why.toStdString();
  port_->clearError();
  return false;
}

bool QtSerialLine::open(const std::string& portName) {
  const std::string device = ports_.deviceFor(portName);
  if (device.empty()) {
    return fail(QStringLiteral("No device for %1").arg(QString::fromStdString(portName)));
  }
  // A port object reapplies its last settings when it opens, a custom speed
  // before the framing; starting from a fresh one keeps every open on the
  // defaults until applyLineSettings() sets them in a working order.
  port_ = std::make_unique<QSerialPort>();
  port_->setPortName(QString::fromStdString(device));
  // QSerialPort takes a lock file and TIOCEXCL, so a port that another
  // program holds fails here.
  if (!port_->open(QIODevice::ReadWrite)) {
    return fail(port_->errorString());
  }
  errorText_.clear();
  return true;
}

bool QtSerialLine::isOpen() const {
  return port_->isOpen();
}

void QtSerialLine::close() {
  port_->close();
  port_->clearError();
}

bool QtSerialLine::setImmediateReads() {
  // QSerialPort never blocks in read(): it returns what has arrived.
  return port_->isOpen() || fail(QStringLiteral("Port is not open"));
}

bool QtSerialLine::applyLineSettings(const LineSettings& settings) {
  QSerialPort::DataBits dataBits{};
  switch (settings.dataBits) {
    case 5: dataBits = QSerialPort::Data5; break;
    case 6: dataBits = QSerialPort::Data6; break;
    case 7: dataBits = QSerialPort::Data7; break;
    case 8: dataBits = QSerialPort::Data8; break;
    default: return fail(QStringLiteral("Unsupported data bits: %1").arg(settings.dataBits));
  }
  QSerialPort::Parity parity{};
  switch (settings.parity) {
    case LineSettings::Parity::None: parity = QSerialPort::NoParity; break;
    case LineSettings::Parity::Even: parity = QSerialPort::EvenParity; break;
    case LineSettings::Parity::Odd: parity = QSerialPort::OddParity; break;
    case LineSettings::Parity::Mark: parity = QSerialPort::MarkParity; break;
    case LineSettings::Parity::Space: parity = QSerialPort::SpaceParity; break;
  }
  QSerialPort::StopBits stopBits{};
  switch (settings.stopBits) {
    case 1: stopBits = QSerialPort::OneStop; break;
    case 2: stopBits = QSerialPort::TwoStop; break;
    default: return fail(QStringLiteral("Unsupported stop bits: %1").arg(settings.stopBits));
  }
  if (settings.baudRate <= 0) {
    return fail(QStringLiteral("Unsupported speed: %1").arg(settings.baudRate));
  }
  // A speed that is no standard POSIX rate (14400) goes through termios2,
  // and once it is set glibc's tcsetattr() refuses the termios that the
  // other setters write back. So the framing goes first, the speed last.
  return (port_->setDataBits(dataBits) && port_->setParity(parity) &&
          port_->setStopBits(stopBits) && port_->setFlowControl(QSerialPort::NoFlowControl) &&
          port_->setBaudRate(settings.baudRate)) ||
         fail(port_->errorString());
}

bool QtSerialLine::setLineSettings(const LineSettings& settings) {
  if (!port_->isOpen()) {
    return fail(QStringLiteral("Port is not open"));
  }
  return applyLineSettings(settings);
}

bool QtSerialLine::setReceiveEventMask() {
  // Linux has no receive event mask: the descriptor is readable when a
  // character has arrived, which is all the mask would ask for.
  return port_->isOpen() || fail(QStringLiteral("Port is not open"));
}

void QtSerialLine::setDtr(bool high) {
  // Fails on a pseudo-terminal (no modem lines); of no interest either way.
  port_->setDataTerminalReady(high);
  port_->clearError();
}

void QtSerialLine::setRts(bool high) {
  port_->setRequestToSend(high);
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

std::size_t QtSerialLine::read(std::uint8_t* data, std::size_t maxSize) {
  if (!port_->isOpen() || maxSize == 0) {
    return 0;
  }
  // Without an event loop nothing is buffered until we look; a time-out here
  // only means that nothing has arrived.
  if (port_->bytesAvailable() == 0) {
    port_->waitForReadyRead(0);
    port_->clearError();
  }
  const qint64 got = port_->read(reinterpret_cast<char*>(data), static_cast<qint64>(maxSize));
  if (got <= 0) {
    port_->clearError();
    return 0;
  }
  return static_cast<std::size_t>(got);
}

std::string QtSerialLine::errorText() const {
  return errorText_;
}
