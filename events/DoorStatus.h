#pragma once

// How the door's lock stands, as the reader's door status tells it.
enum class DoorStatus {
  Ready,    // the lock is there and driven
  Trouble,  // it cannot be had or driven; tried again with --reconnect
};
