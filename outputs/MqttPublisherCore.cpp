#include "MqttPublisherCore.h"

#include <algorithm>

#include "Diagnostics.h"

namespace {

// A broker away is tried again after 0.5 s, then 1, 2, 4, 8 and 10 s at most.
constexpr auto kFirstBackoff = std::chrono::milliseconds(500);
constexpr auto kMostBackoff = std::chrono::milliseconds(10000);
// A broker that refuses (an ACL, a quota) may take the same event once it
// is reloaded: the refused events are tried again this soon after, and
// never later than kMostRefusalBackoff.
constexpr auto kFirstRefusalBackoff = std::chrono::milliseconds(500);
constexpr auto kMostRefusalBackoff = std::chrono::milliseconds(4000);

}  // namespace

Backoff MqttPublisher::BrokerBackoff() { return Backoff(kFirstBackoff, kMostBackoff); }
Backoff MqttPublisher::RefusalBackoff() { return Backoff(kFirstRefusalBackoff, kMostRefusalBackoff); }

MqttPublisher::Core::Core(Factory factory, std::string brokerName, std::string statusTopic)
    : statusTopic_(std::move(statusTopic)),
      outbox_(kMaxWaiting),
      connection_(std::move(factory), brokerName, BrokerBackoff()),
      refusals_(std::move(brokerName), RefusalBackoff()) {}

MqttPublisher::Core::~Core() = default;

void MqttPublisher::Core::wake() {
  sending_.raise();
  wake_.notify_all();
}

void MqttPublisher::Core::drain() {
  sending_.lower();
}

void MqttPublisher::Core::setLeading(std::vector<MqttClient::Message> leading, std::vector<MqttClient::Message> once) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    standing_.setLeading(std::move(leading), std::move(once));
  }
  wake();
}

void MqttPublisher::Core::repeatLeading() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!standing_.repeatLeading()) return;
  }
  wake();
}

void MqttPublisher::Core::subscribe(std::string topic, Handler handler) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    standing_.subscribe(std::move(topic), std::move(handler));
  }
  wake();
}

// What came on the subscriptions goes to their handlers with the lock let
// go, so that a handler may call the publisher.
void MqttPublisher::Core::hear(std::unique_lock<std::mutex>& lock, const std::vector<MqttClient::Message>& received) {
  const std::vector<MqttStandingState::Call> calls = standing_.callsFor(received);
  if (calls.empty()) return;
  lock.unlock();
  for (const auto& [handler, message] : calls) (*handler)(*message);
  lock.lock();
}

void MqttPublisher::Core::setRetained(std::string topic, std::string payload) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!standing_.setRetained(std::move(topic), std::move(payload))) return;
  }
  wake();
}

void MqttPublisher::Core::setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    journal_.set(std::move(pending), std::move(toMessage));
    outbox_.useJournal();
  }
  wake();
}

void MqttPublisher::Core::kept(std::int64_t keptAs) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    outbox_.kept(keptAs);
  }
  wake();
}

void MqttPublisher::Core::publish(MqttClient::Message message) {
  std::string firstDrop;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (outbox_.add(std::move(message)) && outbox_.dropped() == 1) {
      firstDrop = std::string("the MQTT queue") + (outbox_.usesJournal() ? " of events the journal could not keep" : "") +
                  " is full (" + std::to_string(kMaxWaiting) + " events): the oldest are dropped";
    }
  }
  if (!firstDrop.empty()) Diagnostics::Warning(firstDrop);
  wake();
}

void MqttPublisher::Core::setStatus(std::string status) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (status == status_) return;
    status_ = std::move(status);
    statusSent_ = false;
  }
  wake();
}

void MqttPublisher::Core::close(std::string lastStatus, std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!closing_) {
    lastStatus_ = std::move(lastStatus);
    closing_ = true;
    closeBy_ = Clock::now() + grace;
  }
  wake();
  if (wake_.wait_until(lock, closeBy_, [this] { return done_; })) return;
  // The grace is over: a connection attempt still going is abandoned, and
  // every other wait of the thread is a short closing slice.
  graceOver_.raise();
  wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; });
}

MqttPublisher::Left MqttPublisher::Core::left() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return {outbox_.held(), outbox_.refused()};
}

std::string MqttPublisher::Core::status() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

// The broker's answers: an event taken is done (marked in the journal), one
// refused waits for a later connection; a refusal of anything is said once
// for each reason.
void MqttPublisher::Core::answer(const std::vector<MqttClient::Answer>& answers) {
  if (!answers.empty()) connection_.answered();
  for (const MqttClient::Answer& a : answers) {
    if (outbox_.answer(a.id, a.taken)) {
      if (!a.taken) {
        refusals_.eventRefused(a.why, outbox_.usesJournal(), true);
      } else {
        refusals_.eventTaken(outbox_.refused());
      }
      continue;
    }
    std::string what = "a message";
    if (lastStatusSent_ && a.id == lastStatusId_) {
      lastStatusAnswered_ = true;
      what = statusTopic_;
    }
    standing_.answered(a.id, &what);
    if (!a.taken) refused(what, a.why);
  }
}

void MqttPublisher::Core::refused(const std::string& what, const std::string& why) {
  refusals_.say(what, why, outbox_.usesJournal());
}

void MqttPublisher::Core::sayDropped() {
  if (const std::size_t dropped = outbox_.dropped(); dropped > 0) {
    Diagnostics::Warning(std::to_string(dropped) + " oldest event(s) were dropped from the full MQTT queue");
  }
}


