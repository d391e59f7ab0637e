#include "HomeAssistant.h"

namespace {

// An idle builder looks again this often, though every change wakes it.
constexpr auto kIdle = std::chrono::seconds(10);

}  // namespace

HomeAssistant::HomeAssistant(Setup setup, MqttStanding& broker)
    : shared_(std::make_shared<Shared>()),
      broker_(broker),
      discovery_(std::move(setup.discovery)),
      earlierConfig_(std::move(setup.earlierConfig)) {
  // Home Assistant says "online" when it starts: it asks for every
  // device's config again.
  broker_.subscribe(std::move(setup.statusTopic), [shared = shared_](const MqttClient::Message& message) {
    if (message.payload != "online") return;
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->asked = true;
    }
    shared->wake.notify_all();
  });
  thread_ = std::thread([this] { run(); });
}

HomeAssistant::~HomeAssistant() {
  stop();
}

void HomeAssistant::bookChanged(Book book) {
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->book = std::move(book);  // the latest wins; an older one not built yet is let go
    shared_->bookDue = true;
  }
  shared_->wake.notify_all();
}

void HomeAssistant::keyOnBus(const std::string& w1, bool on) {
  if (!discovery_.bus()) return;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (on ? !shared_->onBus.insert(w1).second : shared_->onBus.erase(w1) == 0) return;
  if (shared_->announced.count(w1) != 0) setPresence(w1, on);
}

void HomeAssistant::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  // A build is a few milliseconds (the config names 200 keys at most), and
  // the reading of the earlier config looks for the stop as it goes, so
  // the join comes at once.
  thread_.join();
}

void HomeAssistant::run() {
  // The config left on the broker is read here, not on the reading
  // thread: it may be megabytes of someone else's text.
  // A stop ends the reading at once.
  if (!earlierConfig_.empty()) {
    discovery_.announcedBefore(earlierConfig_, [this] {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      return shared_->stopping;
    });
  }
  earlierConfig_.clear();
  Clock::time_point announcedAt{};
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (;;) {
    if (shared_->bookDue) {
      shared_->bookDue = false;
      const Book book = shared_->book;
      lock.unlock();
      const bool announced = announce(book);
      lock.lock();
      if (announced) {
        // The new config goes at once: it answers an ask that waits.
        shared_->asked = false;
        announcedAt = Clock::now();
      }
      continue;
    }
    if (shared_->stopping) return;  // what is asked and not due yet is let go
    if (shared_->asked && Clock::now() >= announcedAt + kAnnounceEvery) {
      shared_->asked = false;
      announcedAt = Clock::now();
      lock.unlock();
      broker_.repeatLeading();
      lock.lock();
      continue;
    }
    shared_->wake.wait_until(lock, shared_->asked ? announcedAt + kAnnounceEvery : Clock::now() + kIdle);
  }
}

bool HomeAssistant::announce(const Book& book) {
  static const std::map<std::string, std::string> kNone;
  const auto& keys = book ? discovery_.keysFor(*book) : kNone;
  if (built_ && keys == keys_) return false;
  built_ = true;
  keys_ = keys;
  if (discovery_.bus()) {
    // On a bus each announced key's presence stands retained, off unless
    // the key is on the bus now. Set ahead of the config, so that the
    // config handed over always has its presence; a presence that goes
    // before its config is read retained by Home Assistant all the same.
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->announced.clear();
    for (const auto& entry : keys_) {
      shared_->announced.insert(entry.first);
      setPresence(entry.first, shared_->onBus.count(entry.first) != 0);
    }
  }
  // A key that goes is withdrawn by its platform alone, once; the config
  // after it, which leaves the key out, is the one that stands and goes
  // again: Home Assistant up to 2026.8 removes what is withdrawn, later
  // ones what is left out.
  std::vector<MqttClient::Message> once;
  if (discovery_.withdraws(keys_)) once.push_back(discovery_.config(keys_));
  broker_.setLeading({discovery_.config(keys_)}, std::move(once));
  return true;
}

void HomeAssistant::setPresence(const std::string& w1, bool on) {
  broker_.setRetained(discovery_.topics().presence(w1), on ? "ON" : "OFF");
}
