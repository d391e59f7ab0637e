#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KeyEvent.h"
#include "Waitable.h"

// What the read loop waits for before it looks at a source again: what
// becomes ready when something arrives (or none), and the longest wait
// (none: only that or a stop ends it).
struct NextLook {
  Waitable ready;
  std::optional<std::chrono::milliseconds> within;
};

// Where key events come from: the serial key reader, owserver, the
// kernel's w1 folder. Each turns what it sees into the same events; what
// comes after does not know which source it was.
class KeySource {
 public:
  using Now = std::function<KeyEvent::Clock::time_point()>;

  virtual ~KeySource() = default;

  // Begins reading. Throws ReaderError when the source cannot be opened.
  virtual void start() = 0;
  // What happened since the last look. Throws ReaderLost, with the source
  // closed, when it went away.
  virtual std::vector<KeyEvent> poll() = 0;
  // Ends reading; the source can be started again.
  virtual void stop() = 0;

  // The name its events carry as their port, and the broker's topics:
  // "COM1", "COM2", "owserver", "w1".
  virtual std::string port() const = 0;
  // One line for standard error once started ("COM1, speed: 9600").
  virtual std::string describe() const = 0;
  // When to look again; a source that lists a bus looks every 400 ms.
  virtual NextLook next() const { return {Waitable(), std::chrono::milliseconds(400)}; }
  // True while a source that goes on being polled cannot be reached (a
  // server away); its events resume when it answers again.
  virtual bool away() const { return false; }
  // A bus's keys resting on it when reading started (its first complete
  // listing), once, after the poll that saw them: present, not touched.
  // Nothing from a source that is no bus, and before and after that poll.
  virtual std::optional<std::vector<KeyEvent>> takeResting() { return std::nullopt; }
};
