#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "EventSink.h"
#include "KeyBook.h"
#include "MqttStanding.h"

// A part of the program that rides on the MQTT sink's publisher (Home
// Assistant's discovery): it hears what the sink hears, from the reading
// thread, and keeps its own messages standing on the broker through the
// publisher's MqttStanding. None of its calls may wait for long.
class MqttPart {
 public:
  using Book = std::shared_ptr<const KeyBook>;
  // Makes the part on the publisher, which outlives its stop().
  using Factory = std::function<std::unique_ptr<MqttPart>(MqttStanding&)>;

  virtual ~MqttPart() = default;

  // Each event, after the sink handed it to the publisher.
  virtual void consume(const KeyEvent& event) = 0;
  // The source's state, as the sink hears it.
  virtual void sourceChanged(SourceState state) = 0;
  // The key book as it now reads (null: none), each time it is another
  // reading, the first time at the start.
  virtual void bookChanged(Book book) = 0;
  // The keys resting on the bus at the start (its first complete listing).
  virtual void resting(const std::vector<KeyEvent>& keys) = 0;
  // Before the publisher closes: what it still has to say goes now, and
  // nothing goes to the publisher after it.
  virtual void stop() = 0;
};
