/*
 * Answers for Linux what the shared reader asks of its system: fixed capabilities, no option
 * refused, and a source for the keys.
 */
#include "ReaderSystem.h"

#include "Sources.h"
#include "W1Source.h"

namespace {

KeyEvent::Clock::time_point Now() {
  return KeyEvent::Clock::now();
}

}  // namespace

bool SystemHasW1Bus() {
  return true;
}

bool SystemHasGpio() {
  return true;
}

bool SystemHasMqttTls() {
  return true;
}

bool SystemHasServiceVerbs() {
  return false;
}

std::string Unavailable(const ReadOptions&) {
  return {};
}

int ReadFromSource(const ReadOptions& options, const std::function<int(KeySource&)>& read) {
  // A w1 folder wins over the serial and owserver choices.
  if (!options.w1Folder.empty()) {
    W1Source source(options.w1Folder, &Now);
    source.setInterval(options.interval);
    return read(source);
  }
  return ReadSerialOrOwserver(options, read);
}
