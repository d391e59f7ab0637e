/*
 * Builds an owserver or a serial source from the options and runs the caller's callback on it, and
 * prints two listings, the serial ports and the keys seen. A source lives only as long as the call
 * that made it, so the callback must not keep a reference to it.
 */
#include "Sources.h"

#include <iostream>

#include "Diagnostics.h"
#include "OwserverSource.h"
#include "PortList.h"
#include "ReaderConnection.h"
#include "SeenKeys.h"
#include "SerialSource.h"
#include "StopSignals.h"
#include "SystemSerialLine.h"

namespace {

KeyEvent::Clock::time_point Now() {
  return KeyEvent::Clock::now();
}

}  // namespace

int ListPorts() {
  const std::vector<SerialPortEntry> ports = ListSerialPorts();
  if (ports.empty()) Diagnostics::Info("no serial ports found");
  for (const SerialPortEntry& port : ports) {
    std::string line = port.device;
    // Pads the device to 14 columns: COM3 gets 10 spaces, and a name of 14 characters or more gets
    // one.
    if (!port.about.empty()) line += std::string(line.size() < 14 ? 14 - line.size() : 1, ' ') + port.about;
    std::cout << line << '\n';
  }
  std::cout.flush();
  return 0;
}

int ReadSerialOrOwserver(const ReadOptions& options, const std::function<int(KeySource&)>& read) {
  if (!options.owserver.empty()) {
    std::string error;
    auto source = OwserverSource::make(options.owserver, &Now, StopSignals::Ready(), &error);
    if (!source) {
      Diagnostics::Error("--owserver: " + error);
      return 2;
    }
    source->setInterval(options.interval);
    return read(*source);
  }
  const auto line = MakeSystemSerialLine(options.ports);
  ReaderConnection connection(*line, &StopSignals::SleepUnlessStopped);
  // As the menus would: each choice closes the port and waits for the reader.
  if (options.port != connection.PortNumber()) connection.SelectPort(options.port);
  if (options.speed != connection.PortSpeed()) connection.SelectSpeed(options.speed);
  // Made after the choices above, so the device name is that of the port selected.
  SerialSource source(connection, options.ports.deviceFor(connection.portName()), &Now);
  return read(source);
}

int ListSeen(const ReadOptions& options, KeyBookFile* book) {
  std::string error;
  const auto keys = ReadSeenKeys(options.journal, options.sinceMs, &error);
  if (!keys) {
    Diagnostics::Error(error);
    return 2;
  }
  WriteSeenKeys(std::cout, *keys, options.format, book ? book->current() : nullptr);
  std::cout.flush();
  // Tested after the flush, so a write that failed only then also gives 1.
  return std::cout ? 0 : 1;
}
