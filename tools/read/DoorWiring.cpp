/*
 * Builds a working door from the options and joins its parts. A touch enters through admit, goes
 * to Door, which is given the policy's judgement as a callback, and leaves with its access filled
 * in. The lock and the inputs report their state separately, from any thread; both are merged
 * under statusMutex_ and passed to one listener. StartDoor makes the devices, then the ReadDoor,
 * then starts it.
 */
#include "DoorWiring.h"

#include "Diagnostics.h"

namespace {

DoorPolicy::Settings Lockout(const DoorOptions& door) {
  DoorPolicy::Settings settings;
  settings.lockoutDenials = door.lockoutDenials;
  settings.lockoutWindow = door.lockoutWindow;
  settings.lockoutFor = door.lockoutFor;
  return settings;
}

DoorWatch::Settings WatchSettings(const ReadOptions& options, std::string port,
                                  std::function<void(DoorStatus)> status) {
  DoorWatch::Settings settings;
  settings.held = options.door.held;
  settings.reconnect = options.reconnect;
  settings.port = std::move(port);
  settings.status = std::move(status);
  return settings;
}

}  // namespace

// The lock must not be null, but either input may be. Members are built in the order of their
// declaration: door_ refers to the lock, and watch_ to door_ and the inputs, so those have to come
// first and go last. The callbacks capture this, so the object has to stay at one address.
ReadDoor::ReadDoor(const ReadOptions& options, std::function<const KeyBook*()> currentBook, KeyBookFile* bookFile,
                   std::string port, std::unique_ptr<DoorLock> lock, std::unique_ptr<DoorInput> exitButton,
                   std::unique_ptr<DoorInput> contact)
    : lock_(std::move(lock)),
      exitButton_(std::move(exitButton)),
      contact_(std::move(contact)),
      policy_(std::move(currentBook), Lockout(options.door)),
      door_(*lock_,
            [this](const KeyEvent& touch, KeyEvent::Clock::time_point now) { return policy_.judge(touch, now); },
            Door::Settings{options.door.open, options.reconnect, [this](DoorStatus s) { statusChanged(true, s); }}),
      watch_(door_, exitButton_.get(), contact_.get(),
             WatchSettings(options, std::move(port), [this](DoorStatus s) { statusChanged(false, s); })) {
  if (bookFile == nullptr && options.keysTopic.empty()) {
    Diagnostics::Warning("door: no key book (--keys FILE): every key is denied");
  }
  // The book decides who comes in: whoever can change it can let anyone in.
  if (bookFile != nullptr) {
    if (const std::string why = bookFile->othersMayChange(); !why.empty()) Diagnostics::Warning("door: " + why);
  }
}

ReadDoor::~ReadDoor() {
  // Also runs after an explicit stop() or a failed start(), so stop() has to bear both.
  stop();
}

bool ReadDoor::start() {
  std::string error;
  // The inputs are not started when the lock fails.
  if (door_.start(&error) && watch_.start(&error)) return true;
  Diagnostics::Error("door: " + error);
  return false;
}

void ReadDoor::admit(KeyEvent& event) {
  if (event.kind != EventKind::Touch) return;
  event.access = door_.decide(event);
}

// Takes no lock itself: both callers already hold statusMutex_, which is not recursive.
DoorStatus ReadDoor::status() const {
  return lockStatus_ == DoorStatus::Ready && inputStatus_ == DoorStatus::Ready ? DoorStatus::Ready
                                                                                : DoorStatus::Trouble;
}

void ReadDoor::statusChanged(bool ofLock, DoorStatus status) {
  std::lock_guard<std::mutex> hold(statusMutex_);
  (ofLock ? lockStatus_ : inputStatus_) = status;
  // Called with the mutex held, so the listener must not call tellStatus, which would deadlock.
  if (told_) told_(this->status());
}

void ReadDoor::tellStatus(std::function<void(DoorStatus)> told) {
  // Storing the listener and telling it the present state under one lock lets no change slip in
  // between.
  std::lock_guard<std::mutex> hold(statusMutex_);
  told_ = std::move(told);
  if (told_) told_(status());
}

void ReadDoor::stop() {
  // The watcher uses door_, so it stops first. The listener is dropped last, and once that returns
  // no thread can still be calling it.
  watch_.stop();
  door_.stop();
  tellStatus(nullptr);
}

std::unique_ptr<ReadDoor> StartDoor(const ReadOptions& options, std::function<const KeyBook*()> currentBook,
                                    KeyBookFile* bookFile, const std::string& port, int* exit) {
  *exit = 0;
  // Null with *exit at 0 means no door was asked for; null with 2 means failure.
  if (!options.door.lock) return nullptr;
  std::string error;
  std::unique_ptr<DoorLock> lock = MakeDoorLock(*options.door.lock, &error);
  std::unique_ptr<DoorInput> inputs[2];
  const std::optional<DoorOutputSpec>* specs[2] = {&options.door.exitButton, &options.door.contact};
  // A failed input drops the lock too, which ends the loop and leaves one check below for all
  // three devices.
  for (int i = 0; lock && i < 2; ++i) {
    if (*specs[i] && !(inputs[i] = MakeDoorInput(**specs[i], &error))) lock.reset();
  }
  if (!lock) {
    Diagnostics::Error("--door: " + error);
    *exit = 2;
    return nullptr;
  }
  auto door = std::make_unique<ReadDoor>(options, std::move(currentBook), bookFile, port, std::move(lock),
                                         std::move(inputs[0]), std::move(inputs[1]));
  if (!door->start()) {
    *exit = 2;
    return nullptr;
  }
  return door;
}
