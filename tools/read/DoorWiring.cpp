#include "DoorWiring.h"

#include "Diagnostics.h"
#include "OthersCanWrite.h"

namespace {

DoorPolicy::Settings Lockout(const DoorOptions& door) {
  DoorPolicy::Settings settings;
  settings.lockoutDenials = door.lockoutDenials;
  settings.lockoutWindow = door.lockoutWindow;
  settings.lockoutFor = door.lockoutFor;
  return settings;
}

}  // namespace

ReadDoor::ReadDoor(const ReadOptions& options, KeyBookFile* book, std::unique_ptr<DoorLock> lock)
    : lock_(std::move(lock)),
      policy_([book]() -> const KeyBook* { return book ? book->current() : nullptr; }, Lockout(options.door)),
      door_(*lock_,
            [this](const KeyEvent& touch, KeyEvent::Clock::time_point now) { return policy_.judge(touch, now); },
            Door::Settings{options.door.open, options.reconnect, nullptr}) {
  // The book decides who comes in: whoever can write it can let anyone in.
  if (book != nullptr) {
    if (const std::string why = OthersCanWrite(options.keysFile); !why.empty()) {
      Diagnostics::Warning("door: " + why + ", and the book opens the door: let only the user that runs " +
                           "kestrova-read (or root) write it and its folder (chmod go-w)");
    }
  }
}

ReadDoor::~ReadDoor() {
  stop();
}

bool ReadDoor::start() {
  std::string error;
  if (door_.start(&error)) return true;
  Diagnostics::Error("door: " + error);
  return false;
}

void ReadDoor::admit(KeyEvent& event) {
  if (event.kind != EventKind::Touch) return;
  event.access = door_.decide(event);
}

void ReadDoor::stop() {
  door_.stop();
}

std::unique_ptr<ReadDoor> StartDoor(const ReadOptions& options, KeyBookFile* book, int* exit) {
  *exit = 0;
  if (!options.door.lock) return nullptr;
  std::string error;
  std::unique_ptr<DoorLock> lock = MakeDoorLock(*options.door.lock, &error);
  if (!lock) {
    Diagnostics::Error("--door: " + error);
    *exit = 2;
    return nullptr;
  }
  auto door = std::make_unique<ReadDoor>(options, book, std::move(lock));
  if (!door->start()) {
    *exit = 2;
    return nullptr;
  }
  return door;
}
