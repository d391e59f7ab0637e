// kestrova-read: the key reader without a window. Reads keys from a source
// and writes an event for each to standard output, the hook and the broker.
// This file only wires the options to the parts.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Diagnostics.h"
#include "Hook.h"
#include "KeyBookFile.h"
#include "MqttSink.h"
#include "OwserverSource.h"
#include "PosixSerialLine.h"
#include "ReadLoop.h"
#include "ReadOptions.h"
#include "ReaderConnection.h"
#include "SerialSource.h"
#include "StopSignals.h"
#include "StreamSink.h"
#include "W1Source.h"

namespace {

std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

// Standard output, then the hook and the broker where asked for.
struct Sinks {
  Sinks(const ReadOptions& options, const std::string& port)
      : out(MakeEventWriter(options.format), stdout) {
    list.push_back(&out);
    if (!options.execProgram.empty()) {
      hook = std::make_unique<Hook>(options.execProgram, options.execTimeout, StopSignals::ReadyFd());
      list.push_back(hook.get());
    }
    if (options.mqtt) {
      std::optional<HaDiscovery> ha;
      if (options.haPrefix) ha = HaDiscovery{*options.haPrefix, HostName(), KESTROVA_VERSION};
      mqtt = std::make_unique<MqttSink>(*options.mqtt, options.mqttAccess, port, ha);
      list.push_back(mqtt.get());
    }
  }

  StreamSink out;
  std::unique_ptr<Hook> hook;
  std::unique_ptr<MqttSink> mqtt;  // last made, first gone: "offline" goes out at the end
  std::vector<EventSink*> list;
};

KeyEvent::Clock::time_point Now() {
  return KeyEvent::Clock::now();
}

int ReadFrom(KeySource& source, const ReadOptions& options, KeyBookFile* book) {
  Sinks sinks(options, source.port());
  ReadLoopSettings settings;
  settings.count = options.count;
  settings.hold = options.hold;
  settings.families = options.families;
  settings.book = [book]() -> const KeyBook* { return book ? book->current() : nullptr; };
  settings.reconnect = options.reconnect;
  // Standard output that can no longer be written ends reading, as it ends
  // any filter: `kestrova-read | head -1` stops after one line.
  settings.stopRequested = [&sinks] { return StopSignals::Requested() || sinks.out.error() != 0; };
  settings.wait = [](const NextLook& next) { StopSignals::WaitUnlessStopped(next.fd, next.within); };
  const int exit = ReadLoop(source, sinks.list, settings).run();
  if (const int error = sinks.out.error(); error != 0) {
    // A stop that came while standard output was blocked is a stop.
    if (error == EINTR && StopSignals::Requested()) return exit;
    // A reader that went away needs no message; anything else does.
    if (error != EPIPE) Diagnostics::Error(std::string("cannot write the events: ") + std::strerror(error));
    return 1;
  }
  return exit;
}

int Read(const ReadOptions& options, KeyBookFile* book) {
  if (!options.owserver.empty()) {
    std::string error;
    auto source = OwserverSource::make(options.owserver, &Now, StopSignals::ReadyFd(), &error);
    if (!source) {
      Diagnostics::Error("--owserver: " + error);
      return 2;
    }
    source->setInterval(options.interval);
    return ReadFrom(*source, options, book);
  }
  if (!options.w1Folder.empty()) {
    W1Source source(options.w1Folder, &Now);
    source.setInterval(options.interval);
    return ReadFrom(source, options, book);
  }
  PosixSerialLine line(options.ports);
  ReaderConnection connection(line, &StopSignals::SleepUnlessStopped);
  // As the menus would: each choice closes the port and waits for the reader.
  if (options.port != connection.PortNumber()) connection.SelectPort(options.port);
  if (options.speed != connection.PortSpeed()) connection.SelectSpeed(options.speed);
  SerialSource source(connection, options.ports.deviceFor(connection.portName()), &Now);
  return ReadFrom(source, options, book);
}

}  // namespace

int main(int argc, char** argv) {
  // First of all: a stop that comes while the options, the key book or the
  // password file are read ends the program cleanly, with 0.
  StopSignals::Install();
  Diagnostics::SetProgram("kestrova-read");
  ReadOptions options;
  if (const int exit = ParseReadOptions(argc, argv, options); exit >= 0) {
    return exit;
  }
  KeyBookFile book(options.keysFile);
  if (std::string error; !options.keysFile.empty() && !book.load(&error)) {
    Diagnostics::Error(error);
    return 2;
  }
  if (StopSignals::Requested()) return 0;
  return Read(options, options.keysFile.empty() ? nullptr : &book);
}
