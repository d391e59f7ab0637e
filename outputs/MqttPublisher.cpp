#include "MqttPublisher.h"

#include <algorithm>

#include "Diagnostics.h"
#include "MqttPublisherCore.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kWindow = 64;  // messages in flight at once
// A connection, its TLS handshake and the broker's answer take at most
// this; close() abandons an attempt at once, so its thread always ends
// within the grace and is joined.
constexpr auto kConnectTime = 5s;
// How long an idle connection sleeps between looks; new messages wake it
// at once. The keep-alive ping (30 s after the last message out) is due
// within 30 to 40 s, well inside the broker's 45 s.
constexpr auto kLoopSlice = 10s;
constexpr auto kClosingSlice = 100ms;

}  // namespace

MqttPublisher::MqttPublisher(Factory factory, std::string brokerName, std::string statusTopic)
    : core_(std::make_shared<Core>(std::move(factory), std::move(brokerName), std::move(statusTopic))),
      thread_([core = core_] { core->run(); }) {}

MqttPublisher::~MqttPublisher() {
  if (thread_.joinable()) close(core_->status(), 2s);
}

void MqttPublisher::setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once) {
  core_->setLeading(std::move(leading), std::move(once));
}

void MqttPublisher::repeatLeading() {
  core_->repeatLeading();
}

void MqttPublisher::subscribe(std::string topic, Handler handler) {
  core_->subscribe(std::move(topic), std::move(handler));
}

void MqttPublisher::setRetained(std::string topic, std::string payload) {
  core_->setRetained(std::move(topic), std::move(payload));
}

void MqttPublisher::setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage) {
  core_->setPendingEvents(std::move(pending), std::move(toMessage));
}

void MqttPublisher::kept(std::int64_t keptAs) {
  core_->kept(keptAs);
}

void MqttPublisher::publish(std::string topic, std::string payload) {
  core_->publish({std::move(topic), std::move(payload), false});
}

void MqttPublisher::publishRetained(std::string topic, std::string payload) {
  core_->publish({std::move(topic), std::move(payload), true});
}

void MqttPublisher::setStatus(std::string status) {
  core_->setStatus(std::move(status));
}

MqttPublisher::Left MqttPublisher::close(std::string lastStatus, std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return left_;
  // Every wait of the thread is bounded and a close cuts a connection
  // attempt short, so the join comes within the grace.
  core_->close(std::move(lastStatus), grace);
  thread_.join();
  left_ = core_->left();
  return left_;
}

bool MqttPublisher::Core::connect(std::unique_lock<std::mutex>& lock) {
  // While closing, an attempt may take what is left of the grace, no more.
  // Worked out under the lock: close() sets both from another thread. A
  // close that comes during the attempt ends it through graceOver_.
  auto within = std::chrono::milliseconds(kConnectTime);
  if (closing_) within = std::min(within, std::chrono::ceil<std::chrono::milliseconds>(closeBy_ - Clock::now()));
  lock.unlock();
  std::unique_ptr<MqttClient> client = connection_.make();
  std::string error;
  const bool connected = client->connect(within, graceOver_.waitable(), &error);
  lock.lock();
  if (!connected) {
    connection_.failed(error, closing_);
    return false;
  }
  connection_.opened(std::move(client));
  // A new connection: the leading messages, the state and the retained state
  // first, then everything not taken, in order; the last status again if
  // it was not answered.
  standing_.newConnection();
  statusSent_ = status_.empty();
  outbox_.newConnection();
  refusals_.newConnection();
  if (!lastStatusAnswered_) lastStatusSent_ = false;
  return true;
}

void MqttPublisher::Core::sendWhatWaits(MqttClient& client) {
  standing_.subscribeAll(client);
  standing_.sendLeading(client);
  std::string why;
  if (!statusSent_) {
    int id = -1;
    statusSent_ = client.publish({statusTopic_, status_, true}, &id, &why) != MqttClient::Handed::NotNow;
  }
  // No event before the reader's state was said, unless closing: what a
  // source that never started leaves goes out before "offline".
  if (!statusSent_ || (status_.empty() && !closing_)) return;
  if (!standing_.sendRetained(client, [this](const std::string& topic, const std::string& reason) {
        refused(topic, reason);
      })) {
    return;
  }
  sendEvents(client);
  if (closing_ && !standing_.leadingDue() && outbox_.idle() && standing_.retainedSettled() && !lastStatusSent_) {
    lastStatusSent_ = client.publish({statusTopic_, lastStatus_, true}, &lastStatusId_, &why) ==
                      MqttClient::Handed::Sent;
  }
}

void MqttPublisher::Core::sendEvents(MqttClient& client) {
  while (const MqttClient::Message* message = outbox_.next(kWindow)) {
    int id = -1;
    std::string why;
    switch (client.publish(*message, &id, &why)) {
      case MqttClient::Handed::Sent:
        outbox_.sent(id);
        break;
      case MqttClient::Handed::Refused:
        outbox_.setAside();
        refusals_.eventRefused(why, outbox_.usesJournal(), false);
        break;
      case MqttClient::Handed::NotNow:
        return;
    }
  }
}

void MqttPublisher::Core::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Closing ends the loop once all went out or at the grace: what waits
  // for a broker that is away may still go out within it, but no attempt
  // reaches past it.
  while (!finished()) {
    MqttClient* client = connection_.client();
    if (client == nullptr) {
      const Clock::time_point retryAt = connection_.retryAt();
      if (Clock::now() < retryAt) {
        wake_.wait_until(lock, closing_ ? std::min(retryAt, closeBy_) : retryAt);
        continue;
      }
      connect(lock);
      continue;
    }
    // Not while closing: refused events wait (in the journal) and hold up
    // no stop.
    if (!closing_ && refusals_.retryDue()) outbox_.retryRefused();
    journal_.read(lock, outbox_);
    drain();
    sendWhatWaits(*client);
    refusals_.schedule(outbox_.idle());
    // The journal to read again at once; after a failure, in a second.
    auto slice = closing_ ? std::chrono::milliseconds(kClosingSlice) : std::chrono::milliseconds(kLoopSlice);
    if (outbox_.wantsJournal()) slice = !journal_.readFailing() ? 0ms : std::min<std::chrono::milliseconds>(slice, 1s);
    if (journal_.markFailing() || outbox_.toMarkCount() > 0) {
      slice = std::min<std::chrono::milliseconds>(
          slice, outbox_.toMarkCount() > 0 ? MqttOutboxJournal::kMarkEvery : std::chrono::milliseconds(1s));
    }
    if (const Clock::time_point retryAt = refusals_.retryAt(); !closing_ && retryAt != Clock::time_point{}) {
      slice = std::clamp(std::chrono::ceil<std::chrono::milliseconds>(retryAt - Clock::now()), 0ms, slice);
    }
    lock.unlock();
    std::string error;
    const bool up = client->loop(slice, sending_.waitable(), &error);
    const std::vector<MqttClient::Answer> answers = client->takeAnswers();
    const std::vector<MqttClient::Message> received = client->takeReceived();
    lock.lock();
    answer(answers);
    journal_.mark(lock, outbox_, false);
    hear(lock, received);
    if (up) {
      connection_.stood();
    } else {
      connection_.lost(error);
    }
  }
  journal_.mark(lock, outbox_, true);
  sendLastStatusNow(lock);
  sayDropped();
  done_ = true;
  wake_.notify_all();
}

// At the end, connected: the last status goes out even when events still
// wait (the grace is over), since a clean end leaves no will behind; then
// the connection ends cleanly.
void MqttPublisher::Core::sendLastStatusNow(std::unique_lock<std::mutex>& lock) {
  MqttClient* client = connection_.client();
  if (client == nullptr) return;
  lock.unlock();
  if (!lastStatusSent_ && !lastStatus_.empty()) {
    int id = -1;
    std::string why;
    client->publish({statusTopic_, lastStatus_, true}, &id, &why);
    std::string error;
    client->loop(kClosingSlice, Waitable(), &error);
  }
  connection_.end();
  lock.lock();
}
