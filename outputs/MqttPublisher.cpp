#include "MqttPublisher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "Diagnostics.h"

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kWindow = 64;  // messages in flight at once
constexpr auto kMaxBackoff = 10s;
// How long an idle connection sleeps between looks; new messages wake it
// at once, and the keep-alive (30 s) is well within it.
constexpr auto kLoopSlice = 5s;
constexpr auto kDroppedSaidEvery = 10s;

}  // namespace

MqttPublisher::MqttPublisher(Factory factory, std::string brokerName, std::string statusTopic)
    : factory_(std::move(factory)),
      brokerName_(std::move(brokerName)),
      statusTopic_(std::move(statusTopic)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      thread_([this] { Run(); }) {}

MqttPublisher::~MqttPublisher() {
  Close(2s);
  // A thread that was let go past its grace may still look at it.
  if (!thread_.joinable() && wakeFd_ >= 0 && done_) ::close(wakeFd_);
}

void MqttPublisher::Wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  wake_.notify_all();
}

void MqttPublisher::Drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

void MqttPublisher::Publish(std::string topic, std::string payload) {
  std::size_t droppedNow = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({nextSeq_++, {std::move(topic), std::move(payload), false}});
    while (waiting_.size() > kMaxWaiting) {
      waiting_.pop_front();
      ++dropped_;
    }
    const auto now = Clock::now();
    if (dropped_ > 0 && (droppedSaid_ == Clock::time_point{} || now - droppedSaid_ >= kDroppedSaidEvery)) {
      droppedNow = dropped_;
      dropped_ = 0;
      droppedSaid_ = now;
    }
  }
  if (droppedNow > 0) {
    Diagnostics::Warning("kestrova-read: the MQTT queue is full: " + std::to_string(droppedNow) +
                         " oldest event(s) dropped");
  }
  Wake();
}

void MqttPublisher::SetStatus(std::string status) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::move(status);
    statusSent_ = false;
    statusAcknowledged_ = false;
  }
  Wake();
}

void MqttPublisher::Close(std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) return;
  if (!closing_) {
    status_ = "offline";
    statusSent_ = false;
    statusAcknowledged_ = false;
    closing_ = true;
    closeBy_ = Clock::now() + grace;
  }
  Wake();
  // A connection attempt to a broker that does not answer can take long;
  // the program does not wait for it past its grace.
  if (wake_.wait_for(lock, grace + 1s, [this] { return done_; })) {
    lock.unlock();
    thread_.join();
  } else {
    lock.unlock();
    thread_.detach();
  }
}

bool MqttPublisher::Drained() const {
  return waiting_.empty() && statusSent_ && statusAcknowledged_;
}

void MqttPublisher::Trouble(const std::string& what) {
  if (what != troubleSaid_) {
    Diagnostics::Warning("kestrova-read: MQTT broker " + brokerName_ + ": " + what +
                         "; events wait and reading goes on");
    troubleSaid_ = what;
  }
}

bool MqttPublisher::Connect(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  std::unique_ptr<MqttClient> client = factory_();
  std::string error;
  const bool connected = client->Connect(&error);
  lock.lock();
  if (!connected) {
    Trouble(error);
    retryAt_ = Clock::now() + backoff_;
    backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, kMaxBackoff);
    return false;
  }
  if (!troubleSaid_.empty()) {
    Diagnostics::Info("kestrova-read: MQTT broker " + brokerName_ + ": connected again");
    troubleSaid_.clear();
  }
  client_ = std::move(client);
  backoff_ = 500ms;
  // A new connection: everything not acknowledged goes again, in order.
  inFlight_.clear();
  for (Waiting& w : waiting_) w.sent = false;
  if (!status_.empty()) {
    statusSent_ = false;
    statusAcknowledged_ = false;
  }
  return true;
}

void MqttPublisher::SendWhatWaits(MqttClient& client) {
  if (!statusSent_) {
    int id = -1;
    if (client.Publish({statusTopic_, status_, true}, &id)) {
      statusSent_ = true;
      statusId_ = id;
    }
  }
  for (Waiting& w : waiting_) {
    if (inFlight_.size() >= kWindow) break;
    if (w.sent) continue;
    int id = -1;
    if (!client.Publish(w.message, &id)) break;
    w.sent = true;
    inFlight_[id] = w.seq;
  }
}

void MqttPublisher::Acknowledge(const std::vector<int>& ids) {
  for (const int id : ids) {
    if (id == statusId_) {
      statusAcknowledged_ = statusSent_;
      statusId_ = -1;
    }
    const auto it = inFlight_.find(id);
    if (it == inFlight_.end()) continue;
    const std::uint64_t seq = it->second;
    inFlight_.erase(it);
    const auto w = std::find_if(waiting_.begin(), waiting_.end(), [seq](const Waiting& x) { return x.seq == seq; });
    if (w != waiting_.end()) waiting_.erase(w);
  }
}

void MqttPublisher::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!(closing_ && (Drained() || Clock::now() >= closeBy_))) {
    if (!client_) {
      const auto now = Clock::now();
      if (now < retryAt_) {
        wake_.wait_until(lock, closing_ ? std::min(retryAt_, closeBy_) : retryAt_);
        continue;
      }
      Connect(lock);
      continue;
    }
    Drain();
    SendWhatWaits(*client_);
    const auto slice = closing_ ? std::min<Clock::duration>(kLoopSlice, 100ms) : Clock::duration(kLoopSlice);
    lock.unlock();
    std::string error;
    const bool up = client_->Loop(std::chrono::duration_cast<std::chrono::milliseconds>(slice), wakeFd_, &error);
    const std::vector<int> acknowledged = client_->TakeAcknowledged();
    lock.lock();
    Acknowledge(acknowledged);
    if (!up) {
      Trouble("connection lost (" + error + ")");
      client_.reset();
      retryAt_ = Clock::now() + backoff_;
    }
  }
  if (client_) {
    lock.unlock();
    client_->Disconnect();
    client_.reset();
    lock.lock();
  }
  done_ = true;
  wake_.notify_all();
}
