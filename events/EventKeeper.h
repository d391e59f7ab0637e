#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KeyEvent.h"

// Where every event is kept before it is handed on (the journal on disk):
// the read loop gives it each event, named and with its id, before any
// sink sees it.
class EventKeeper {
 public:
  virtual ~EventKeeper() = default;
  // Keeps the event and sets its event.keptAs; a failure (a full disk) is
  // the keeper's to say, and the event goes on all the same.
  virtual void keep(KeyEvent& event) = 0;
};

// Kept events that wait for a consumer (the MQTT broker) to have them: the
// outbox, read in order, and marked once it has them. Used from one thread,
// the consumer's own.
class PendingEvents {
 public:
  struct Pending {
    std::int64_t keptAs = 0;  // its place among the kept events
    std::string port;         // the source's name: "COM1", "owserver", "w1"
    std::string record;       // the JSON record, as it was written
  };

  virtual ~PendingEvents() = default;
  // At most `max` waiting events kept after `keptAs`, in order, into
  // *found. False with *error set (the real reason) when it cannot be read.
  virtual bool after(std::int64_t keptAs, std::size_t max, std::vector<Pending>* found, std::string* error) = 0;
  // The consumer has these. False with *error set when they could not be
  // marked: they are asked again with the next.
  virtual bool delivered(const std::vector<std::int64_t>& keptAs, std::string* error) = 0;
};
