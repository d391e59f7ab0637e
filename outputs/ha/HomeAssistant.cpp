#include "HomeAssistant.h"

#include <algorithm>

namespace {

// An idle builder looks again this often, though every change wakes it.
constexpr auto kIdle = std::chrono::seconds(10);
// Configs of this run told from one an earlier run left on the broker.
constexpr std::size_t kRemembered = 4;

}  // namespace

HomeAssistant::HomeAssistant(Setup setup, MqttStanding& broker)
    : shared_(std::make_shared<Shared>()),
      broker_(broker),
      discovery_(std::move(setup.discovery)),
      earlierConfig_(std::move(setup.earlierConfig)),
      formerIds_(std::move(setup.formerIds)) {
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
  // The device config as the broker holds it: at every connection, ahead
  // of what the connection sends, and each config this reader sends, back.
  // A config of this run's (or the earlier one read at the start) coming
  // back says a config went just now; another client's that names this
  // device is heard, and spaces the next config as well. Anything else on
  // the topic (another client's text) is let go here, with no copy, and
  // moves no spacing; once stopping nothing heard counts, so what another
  // client publishes never delays a stop.
  if (!earlierConfig_.empty()) shared_->sent.push_back(earlierConfig_);
  broker_.subscribe(discovery_.configTopic(), [shared = shared_, discovery = discovery_](
                                                  const MqttClient::Message& message) {
    if (message.payload.empty()) return;  // a clearing: no config went
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->stopping) return;
      if (std::find(shared->sent.begin(), shared->sent.end(), message.payload) != shared->sent.end()) {
        shared->sentAt = Clock::now();
        return;
      }
    }
    if (!discovery.namesThisDevice(message.payload)) {
      discovery.notRead("no config of " + discovery.id());
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->stopping) return;
      shared->sentAt = Clock::now();
      shared->heard = message.payload;
      shared->heardDue = true;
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
    shared_->bookAt = Clock::now();
  }
  shared_->wake.notify_all();
}

void HomeAssistant::keyOnBus(const std::string& w1, bool on) {
  if (!discovery_.bus()) return;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (on ? !shared_->onBus.insert(w1).second : shared_->onBus.erase(w1) == 0) return;
  if (shared_->listed && shared_->announced.count(w1) != 0) setPresence(w1, on);
}

void HomeAssistant::busListed(std::set<std::string> present) {
  if (!discovery_.bus()) return;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->onBus = std::move(present);
  shared_->listed = true;
  for (const std::string& w1 : shared_->announced) setPresence(w1, shared_->onBus.count(w1) != 0);
}

void HomeAssistant::stop() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  // A build is a few milliseconds (the config names 200 keys at most), the
  // reading of an earlier config looks for the stop as it goes, and what
  // is due still keeps its spacing, so the join comes within two spacings
  // at most.
  thread_.join();
}

void HomeAssistant::run() {
  // The config left on the broker is read here, not on the reading
  // thread: it may be megabytes of someone else's text.
  // A stop ends the reading at once.
  if (!earlierConfig_.empty()) discovery_.announcedBefore(earlierConfig_, [this] { return stopAsked(); });
  // Heard again at the first connection, it is known already (it is
  // among the configs sent since the start).
  earlierConfig_.clear();
  std::unique_lock<std::mutex> lock(shared_->mutex);
  for (;;) {
    if (shared_->heardDue) {
      shared_->heardDue = false;
      const std::string payload = std::move(shared_->heard);
      shared_->heard.clear();
      lock.unlock();
      heard(payload);
      lock.lock();
      continue;
    }
    const bool stopping = shared_->stopping;
    const auto now = Clock::now();
    const auto spaced = shared_->sentAt + kSpacing;
    // At a stop, what was handed is built without waiting for quiet, and
    // what is asked and not due yet is let go.
    if (shared_->bookDue) {
      const auto at = std::max(spaced, stopping ? now : shared_->bookAt + kQuiet);
      if (now < at) {
        shared_->wake.wait_until(lock, at);
        continue;
      }
      shared_->bookDue = false;
      const Book book = shared_->book;
      lock.unlock();
      announce(book);
      lock.lock();
      continue;
    }
    if (withdrawalDue_ || standingDue_) {
      if (now < spaced) {
        shared_->wake.wait_until(lock, spaced);
        continue;
      }
      lock.unlock();
      if (withdrawalDue_) {
        withdrawalDue_ = false;
        if (discovery_.withdraws(keys_)) {
          send(discovery_.config(keys_));
          standingDue_ = true;
        }
      } else {
        standingDue_ = false;
        send(discovery_.config(keys_));
      }
      lock.lock();
      continue;
    }
    if (stopping) return;
    if (shared_->asked) {
      if (now < spaced) {
        shared_->wake.wait_until(lock, spaced);
        continue;
      }
      shared_->asked = false;
      shared_->sentAt = now;
      lock.unlock();
      broker_.repeatLeading();
      lock.lock();
      continue;
    }
    shared_->wake.wait_for(lock, kIdle);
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
    // the key is on the bus now, once the bus was listed. Set ahead of the
    // config, so that the config handed over always has its presence; a
    // presence that goes before its config is read retained by Home
    // Assistant all the same.
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->announced.clear();
    for (const auto& entry : keys_) {
      shared_->announced.insert(entry.first);
      if (shared_->listed) setPresence(entry.first, shared_->onBus.count(entry.first) != 0);
    }
  }
  // A key that goes is withdrawn by its platform alone, in a config of
  // its own; the config after it, which leaves the key out, is the one
  // that stands and goes again: Home Assistant up to 2026.8 removes what
  // is withdrawn, later ones what is left out.
  withdrawalDue_ = false;
  standingDue_ = discovery_.withdraws(keys_);
  send(discovery_.config(keys_));
  return true;
}

void HomeAssistant::send(MqttClient::Message config) {
  // The configs earlier releases left under other ids go with the first.
  std::vector<MqttClient::Message> once;
  for (const std::string& id : formerIds_) once.push_back({discovery_.configTopicOf(id), "", true});
  formerIds_.clear();
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->sent.push_back(config.payload);
    if (shared_->sent.size() > kRemembered) shared_->sent.erase(shared_->sent.begin());
    shared_->sentAt = Clock::now();
    shared_->asked = false;  // the new config answers an ask that waits
  }
  broker_.setLeading({std::move(config)}, std::move(once));
  // Spaced from when the publisher took it.
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->sentAt = Clock::now();
}

void HomeAssistant::heard(const std::string& payload) {
  discovery_.announcedBefore(payload, [this] { return stopAsked(); });
  // Before the first build the first config withdraws them.
  if (built_ && discovery_.withdraws(keys_)) withdrawalDue_ = true;
}

bool HomeAssistant::stopAsked() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->stopping;
}

void HomeAssistant::setPresence(const std::string& w1, bool on) {
  broker_.setRetained(discovery_.topics().presence(w1), on ? "ON" : "OFF");
}
