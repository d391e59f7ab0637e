// kestrova-read: the key reader without a window. Turns the reader on and
// prints one line per key on standard output.
#include <QCoreApplication>

#include <chrono>
#include <iostream>

#include "QtSerialLine.h"
#include "ReadOptions.h"
#include "ReaderConnection.h"
#include "ReaderError.h"
#include "StopSignals.h"

namespace {

using namespace std::chrono_literals;

// Sleeps in short steps so that a stop request is seen soon.
void WaitUnlessStopped(std::chrono::milliseconds duration) {
  constexpr auto step = 20ms;
  while (duration > 0ms && !StopSignals::Requested()) {
    const auto slice = duration < step ? duration : step;
    ReaderConnection::SleepWait(slice);
    duration -= slice;
  }
}

void Report(const ReaderError& error) {
  std::cerr << error.what();
  if (!error.reason().empty()) {
    std::cerr << ": " << error.reason();
  }
  std::cerr << std::endl;
}

int Read(const ReadOptions& options) {
  QtSerialLine line(options.ports);
  ReaderConnection connection(line, &WaitUnlessStopped);
  // As the menus would: each choice closes the port and waits for the reader.
  if (options.port != connection.PortNumber()) {
    connection.SelectPort(options.port);
  }
  if (options.speed != connection.PortSpeed()) {
    connection.SelectSpeed(options.speed);
  }
  try {
    connection.OpenPort();
    connection.WakeReader();
    std::cerr << "kestrova-read:" << connection.StatusText() << std::endl;

    long printed = 0;
    while (!StopSignals::Requested() && (options.count == 0 || printed < options.count)) {
      if (const auto text = connection.Poll()) {
        std::cout << *text << std::endl;
        ++printed;
        if (printed == options.count) break;
      }
      WaitUnlessStopped(400ms);
    }
  } catch (const ReaderError& error) {
    Report(error);
    connection.TurnOff();
    return 1;
  }
  connection.TurnOff();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReadOptions options;
  if (const int exit = ParseReadOptions(argc, argv, options); exit >= 0) {
    return exit;
  }
  StopSignals::Install();
  // QSerialPort wants an application object, though no event loop runs.
  QCoreApplication app(argc, argv);
  return Read(options);
}
