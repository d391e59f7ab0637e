// kestrova-read: the key reader without a window. Turns the reader on and
// prints one line per key on standard output.
#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <iostream>

#include "QtSerialLine.h"
#include "ReadOptions.h"
#include "ReaderConnection.h"
#include "ReaderError.h"

namespace {

using namespace std::chrono_literals;

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) {
  gStop = 1;
}

// Sleeps in short steps so that a stop request is seen soon.
void WaitUnlessStopped(std::chrono::milliseconds duration) {
  constexpr auto step = 20ms;
  while (duration > 0ms && !gStop) {
    const auto slice = duration < step ? duration : step;
    ReaderConnection::SleepWait(slice);
    duration -= slice;
  }
}

int Read(const ReadOptions& options) {
  QtSerialLine line(options.ports);
  ReaderConnection connection(line);
  // As the menus would: each choice closes the port and waits for the reader.
  if (options.port != connection.PortNumber()) {
    connection.SelectPort(options.port);
  }
  if (options.speed != connection.PortSpeed()) {
    connection.SelectSpeed(options.speed);
  }
  try {
    connection.OpenPort();
  } catch (const ReaderError& error) {
    std::cerr << error.what();
    if (!error.reason().empty()) {
      std::cerr << ": " << error.reason();
    }
    std::cerr << std::endl;
    connection.TurnOff();
    return 1;
  }
  connection.WakeReader();
  std::cerr << "kestrova-read:" << connection.StatusText() << std::endl;

  long printed = 0;
  while (!gStop && (options.count == 0 || printed < options.count)) {
    if (const auto text = connection.Poll()) {
      std::cout << *text << std::endl;
      ++printed;
      if (options.count != 0 && printed >= options.count) {
        break;
      }
    }
    WaitUnlessStopped(400ms);
  }
  connection.TurnOff();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ReadOptions options;
  std::string error;
  if (!ParseReadOptions(argc, argv, options, &error)) {
    std::cerr << "kestrova-read: " << error << "\n\n" << ReadUsage();
    return 2;
  }
  if (options.help) {
    std::cout << ReadUsage();
    return 0;
  }
  if (options.version) {
    std::cout << "kestrova-read " KESTROVA_VERSION "\n";
    return 0;
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // QSerialPort wants an application object, though no event loop runs.
  QCoreApplication app(argc, argv);
  return Read(options);
}
