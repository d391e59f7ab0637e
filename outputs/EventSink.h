#pragma once

#include <string>

#include "KeyEvent.h"

// Where events go once they are read, named and held: standard output, the
// hook, the MQTT broker. A sink never knows which source an event came
// from, and never holds up the reading for long.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Consume(const KeyEvent& event) = 0;
  // The source's state: "online" while it reads, "lost" while its device
  // is gone, "offline" once reading has ended.
  virtual void Status(const std::string& /*status*/) {}
};
