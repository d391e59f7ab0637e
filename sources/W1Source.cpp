/*
 * Lists the folder afresh at each look and leaves it to bus_ to turn one listing after another
 * into touches and removals. start() throws its listing away: it only proves that the folder
 * opens, so bus_ sees its first listing in the first poll().
 */
#include "W1Source.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

#include "Diagnostics.h"
#include "ReaderError.h"

W1Source::W1Source(std::string folder, Now now) : folder_(std::move(folder)), now_(std::move(now)) {}

std::string W1Source::describe() const {
  return "w1 bus in " + folder_;
}

bool W1Source::list(std::map<std::string, KeyEvent>* listed, std::string* error) const {
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) {
    *error = folder_ + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Lowercase only, as the kernel names devices; "w1_bus_master1" and
    // the like are no devices.
    if (name.find_first_of("ABCDEF") != std::string::npos) continue;
    auto device = KeyFromW1Name(name);
    if (!device) continue;
    device->port = port();
    device->device = folder_;
    // Keyed by the entry's name, so a listing's order is that of the names, whatever order readdir
    // gives.
    listed->emplace(name, std::move(*device));
  }
  ::closedir(dir);
  return true;
}

void W1Source::start() {
  std::map<std::string, KeyEvent> listed;
  std::string error;
  if (!list(&listed, &error)) {
    throw ReaderError(Diagnostics::Tagged("cannot read the w1 folder"), error);
  }
}

std::vector<KeyEvent> W1Source::poll() {
  std::map<std::string, KeyEvent> listed;
  std::string error;
  if (!list(&listed, &error)) {
    throw ReaderLost(Diagnostics::Tagged("the w1 folder went away"), error);
  }
  auto events = bus_.update(listed);
  // The clock is read once, so that the events of one look share one time.
  const auto time = now_();
  for (KeyEvent& event : events) event.time = time;
  return events;
}
