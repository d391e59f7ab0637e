/*
 * Runs one thread that turns input edges into queued events and lets the exit input release the
 * door. watch() waits on the stop signal, the live inputs and the nearest deadline; look() reads
 * an input that is ready, and contactIs() compares the contact's level with the last known one.
 * push() fills the queue under the mutex for whoever calls take(). An input that fails is marked
 * lost and left out of the wait until retry() opens it again. start() sets the contact's state
 * before the thread exists, which then has it to itself.
 */
#include "DoorWatch.h"

#include <algorithm>

#include "Diagnostics.h"

namespace {

using Steady = std::chrono::steady_clock;

}  // namespace

DoorWatch::DoorWatch(Door& door, DoorInput* exitButton, DoorInput* contact, Settings settings)
    : door_(door), settings_(std::move(settings)) {
  exit_.input = exitButton;
  contact_.input = contact;
}

DoorWatch::~DoorWatch() {
  stop();
}

bool DoorWatch::start(std::string* error) {
  for (Watched* watched : {&exit_, &contact_}) {
    if (watched->input != nullptr && !watched->input->open()) {
      *error = watched->input->errorText();
      return false;
    }
  }
  // Where the door stands now is no event.
  DoorInput::Level level = DoorInput::Level::Inactive;
  if (contact_.input != nullptr && contact_.input->take(&level) != DoorInput::Look::Lost) {
    open_ = level == DoorInput::Level::Active;
    openedAt_ = Steady::now();
    heldSaid_ = true;  // held open before the start: not said
  }
  // With no input there is nothing to watch, and no thread.
  if (exit_.input == nullptr && contact_.input == nullptr) return true;
  running_ = true;
  thread_ = std::thread([this] { watch(); });
  return true;
}

// Joins before closing, since the thread uses the inputs until it ends. A second call, such as the
// destructor's after an explicit stop(), finds running_ false and goes straight to the closing.
void DoorWatch::stop() {
  if (running_) {
    running_ = false;
    stop_.raise();
    thread_.join();
  }
  for (Watched* watched : {&exit_, &contact_}) {
    if (watched->input != nullptr) watched->input->close();
  }
}

std::vector<KeyEvent> DoorWatch::take() {
  // Lowered before the swap: an event pushed in between raises it again, at worst for an empty
  // queue. The other way round, that event would sit in the queue unsignalled.
  ready_.lower();
  std::lock_guard<std::mutex> hold(mutex_);
  std::vector<KeyEvent> events;
  events.swap(queue_);
  return events;
}

void DoorWatch::push(EventKind kind, const DoorInput& input) {
  KeyEvent event;
  event.time = settings_.now();
  event.kind = kind;
  event.port = settings_.port;
  event.device = input.describe();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push_back(std::move(event));
  }
  ready_.raise();
}

void DoorWatch::contactIs(DoorInput::Level level) {
  const bool open = level == DoorInput::Level::Active;
  // A repeated level says nothing, so a contact that comes back as it was left adds no event.
  if (open == open_) return;
  open_ = open;
  if (open) {
    openedAt_ = Steady::now();
    heldSaid_ = false;
    push(EventKind::DoorOpen, *contact_.input);
    // No grant and no exit in force: it was opened some other way.
    if (!door_.released()) push(EventKind::ForcedOpen, *contact_.input);
  } else {
    push(EventKind::DoorClosed, *contact_.input);
  }
}

void DoorWatch::look(Watched& watched, bool isContact) {
  DoorInput::Level level = DoorInput::Level::Inactive;
  switch (watched.input->take(&level)) {
    case DoorInput::Look::Nothing:
      return;
    case DoorInput::Look::Changed:
      if (isContact) {
        contactIs(level);
      } else if (level == DoorInput::Level::Active) {
        // Released before the event is queued, and watch() looks at this input before the contact,
        // so that contactIs() in the same pass already sees the release.
        door_.release();
        push(EventKind::Exit, *watched.input);
      }
      return;
    case DoorInput::Look::Lost:
      // Tested before this input is marked, so a second loss while the first lasts gives no second
      // Trouble. retry() tests after clearing its mark, so Ready waits for both.
      if (!exit_.lost && !contact_.lost && settings_.status) settings_.status(DoorStatus::Trouble);
      watched.lost = true;
      retryAt_ = Steady::now() + settings_.reconnect;
      Diagnostics::Error("door: " + watched.input->errorText() +
                         (settings_.reconnect.count() > 0
                              ? "; trying again every " + std::to_string(settings_.reconnect.count()) + " s"
                              : ""));
      return;
  }
}

void DoorWatch::retry(Watched& watched, bool isContact) {
  if (!watched.input->open()) return;
  watched.lost = false;
  Diagnostics::Info("door: back: " + watched.input->describe());
  if (!exit_.lost && !contact_.lost && settings_.status) settings_.status(DoorStatus::Ready);
  // What the contact did while it was away, said as it stands now.
  DoorInput::Level level = DoorInput::Level::Inactive;
  if (isContact && watched.input->take(&level) != DoorInput::Look::Lost) contactIs(level);
}

std::optional<std::chrono::milliseconds> DoorWatch::nextTimeout() const {
  std::optional<Steady::time_point> until;
  if (open_ && !heldSaid_) until = openedAt_ + settings_.held;
  const bool lost = (exit_.input && exit_.lost) || (contact_.input && contact_.lost);
  if (lost && settings_.reconnect.count() > 0) until = until ? std::min(*until, retryAt_) : retryAt_;
  if (!until) return std::nullopt;
  // Rounded up so that the wait is not cut short of the deadline: 0.4 ms left waits 1 ms, not 0 in
  // a busy loop. A deadline already past gives 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Steady::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Waits for an edge, the held-open time, a retry or the stop.
void DoorWatch::watch() {
  const auto waitableOf = [](const Watched& w) {
    return w.input != nullptr && !w.lost ? w.input->waitable() : Waitable();
  };
  while (!stop_.raised()) {
    WaitForAny({stop_.waitable(), waitableOf(exit_), waitableOf(contact_)}, nextTimeout());
    if (stop_.raised()) return;
    if (exit_.input != nullptr && !exit_.lost && IsReady(exit_.input->waitable())) look(exit_, false);
    if (contact_.input != nullptr && !contact_.lost && IsReady(contact_.input->waitable())) look(contact_, true);
    if (open_ && !heldSaid_ && Steady::now() >= openedAt_ + settings_.held) {
      heldSaid_ = true;
      push(EventKind::HeldOpen, *contact_.input);
    }
    if (settings_.reconnect.count() > 0 && Steady::now() >= retryAt_) {
      for (auto [watched, isContact] : {std::pair{&exit_, false}, std::pair{&contact_, true}}) {
        if (watched->input != nullptr && watched->lost) retry(*watched, isContact);
      }
      retryAt_ = Steady::now() + settings_.reconnect;
    }
  }
}
