#include "MqttPublisher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "Diagnostics.h"

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWindow = 64;  // messages in flight at once
constexpr auto kFirstBackoff = 500ms;
constexpr auto kMaxBackoff = 10s;
// A connection, its TLS handshake and the broker's answer take at most
// this; Close() abandons an attempt at once, so its thread always ends
// within the grace and is joined.
constexpr auto kConnectTime = 5s;
// A connection that stood this long, or got an acknowledgement, has proved
// itself: only then does the backoff start again from its first step.
constexpr auto kProvingTime = 10s;
// How long an idle connection sleeps between looks; new messages wake it
// at once. The keep-alive ping (30 s after the last message out) is due
// within 30 to 40 s, well inside the broker's 45 s.
constexpr auto kLoopSlice = 10s;
constexpr auto kClosingSlice = 100ms;

}  // namespace

class MqttPublisher::Core {
 public:
  Core(Factory factory, std::string brokerName, std::string statusTopic)
      : factory_(std::move(factory)),
        brokerName_(std::move(brokerName)),
        statusTopic_(std::move(statusTopic)),
        wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        closeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

  ~Core() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (closeFd_ >= 0) ::close(closeFd_);
  }

  void publish(std::string topic, std::string payload);
  void setStatus(std::string status);
  void setAnnouncements(std::vector<MqttClient::Message> announcements, std::string trigger) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      announcements_ = std::move(announcements);
      trigger_ = std::move(trigger);
      announcementsDue_ = true;
    }
    wake();
  }
  // Asks for the last status and the end, and waits for the thread to end:
  // within `grace`, and a second more for an attempt then abandoned.
  void close(std::string lastStatus, std::chrono::milliseconds grace);
  void run();
  std::string Status() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return status_;
  }

 private:
  struct Waiting {
    std::uint64_t seq;
    MqttClient::Message message;
    bool sent = false;
  };

  bool connect(std::unique_lock<std::mutex>& lock);
  void sendWhatWaits(MqttClient& client);
  void acknowledge(const std::vector<int>& ids);
  bool drained() const { return waiting_.empty() && statusSent_ && statusAcknowledged_; }
  // The status is to go out (again) and be acknowledged. Under the lock.
  void statusDue() {
    statusSent_ = false;
    statusAcknowledged_ = false;
  }
  void trouble(const std::string& what);
  void proven();
  void retryLater();
  void sayDropped();
  void wake();
  void drain();

  Factory factory_;
  std::string brokerName_;
  std::string statusTopic_;
  int wakeFd_;   // an eventfd: readable when there is something to send
  int closeFd_;  // an eventfd: readable once the close's grace is over

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Waiting> waiting_;
  std::uint64_t nextSeq_ = 0;
  std::map<int, std::uint64_t> inFlight_;  // message id -> seq
  std::vector<MqttClient::Message> announcements_;
  std::string trigger_;
  bool announcementsDue_ = false;
  bool subscribed_ = false;  // to the trigger, on this connection
  std::string status_;
  bool statusSent_ = true;
  int statusId_ = -1;
  bool statusAcknowledged_ = true;
  std::size_t dropped_ = 0;  // since it was last said
  bool closing_ = false;
  Clock::time_point closeBy_{};
  bool done_ = false;

  // The thread's own.
  std::unique_ptr<MqttClient> client_;
  Clock::time_point connectedAt_{};
  bool proven_ = false;         // the connection got an acknowledgement or stood
  bool everConnected_ = false;  // some connection proved itself
  Clock::time_point retryAt_{};
  std::chrono::milliseconds backoff_{kFirstBackoff};
  std::string troubleSaid_;
};

MqttPublisher::MqttPublisher(Factory factory, std::string brokerName, std::string statusTopic)
    : core_(std::make_shared<Core>(std::move(factory), std::move(brokerName), std::move(statusTopic))),
      thread_([core = core_] { core->run(); }) {}

MqttPublisher::~MqttPublisher() {
  if (thread_.joinable()) close(core_->Status(), 2s);
}

void MqttPublisher::setAnnouncements(std::vector<MqttClient::Message> announcements, std::string trigger) {
  core_->setAnnouncements(std::move(announcements), std::move(trigger));
}

void MqttPublisher::publish(std::string topic, std::string payload) {
  core_->publish(std::move(topic), std::move(payload));
}

void MqttPublisher::setStatus(std::string status) {
  core_->setStatus(std::move(status));
}

void MqttPublisher::close(std::string lastStatus, std::chrono::milliseconds grace) {
  if (!thread_.joinable()) return;
  // Every wait of the thread is bounded and a close cuts a connection
  // attempt short, so the join comes within the grace.
  core_->close(std::move(lastStatus), grace);
  thread_.join();
}

void MqttPublisher::Core::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
  wake_.notify_all();
}

void MqttPublisher::Core::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

void MqttPublisher::Core::publish(std::string topic, std::string payload) {
  bool firstDrop = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    waiting_.push_back({nextSeq_++, {std::move(topic), std::move(payload), false}});
    while (waiting_.size() > kMaxWaiting) {
      waiting_.pop_front();
      firstDrop = firstDrop || dropped_ == 0;
      ++dropped_;
    }
  }
  if (firstDrop) {
    Diagnostics::Warning("the MQTT queue is full (" + std::to_string(kMaxWaiting) +
                         " events): the oldest are dropped");
  }
  wake();
}

void MqttPublisher::Core::setStatus(std::string status) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    status_ = std::move(status);
    statusDue();
  }
  wake();
}

void MqttPublisher::Core::close(std::string lastStatus, std::chrono::milliseconds grace) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!closing_) {
    status_ = std::move(lastStatus);
    statusDue();
    closing_ = true;
    closeBy_ = Clock::now() + grace;
  }
  wake();
  if (wake_.wait_until(lock, closeBy_, [this] { return done_; })) return;
  // The grace is over: a connection attempt still going is abandoned, and
  // every other wait of the thread is a short closing slice.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(closeFd_, &one, sizeof one);
  wake_.wait_for(lock, 1s, [this] { return done_; });
}

void MqttPublisher::Core::sayDropped() {
  if (dropped_ > 0) {
    Diagnostics::Warning(std::to_string(dropped_) +
                         " oldest event(s) were dropped from the full MQTT queue");
    dropped_ = 0;
  }
}

void MqttPublisher::Core::trouble(const std::string& what) {
  if (what != troubleSaid_) {
    Diagnostics::Warning("MQTT broker " + brokerName_ + ": " + what +
                         "; events wait and reading goes on");
    troubleSaid_ = what;
  }
}

void MqttPublisher::Core::retryLater() {
  retryAt_ = Clock::now() + backoff_;
  backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, kMaxBackoff);
}

// Said once the connection proved itself, so that a broker that drops
// every connection at once is said once, not twice a connection.
void MqttPublisher::Core::proven() {
  proven_ = true;
  backoff_ = kFirstBackoff;
  if (!troubleSaid_.empty()) {
    Diagnostics::Info("MQTT broker " + brokerName_ + (everConnected_ ? ": connected again" : ": connected"));
    troubleSaid_.clear();
  }
  everConnected_ = true;
  sayDropped();
}

bool MqttPublisher::Core::connect(std::unique_lock<std::mutex>& lock) {
  // While closing, an attempt may take what is left of the grace, no more.
  // Worked out under the lock: close() sets both from another thread. A
  // close that comes during the attempt ends it through closeFd_.
  auto within = std::chrono::milliseconds(kConnectTime);
  if (closing_) within = std::min(within, std::chrono::ceil<std::chrono::milliseconds>(closeBy_ - Clock::now()));
  lock.unlock();
  std::unique_ptr<MqttClient> client = factory_();
  std::string error;
  const bool connected = client->connect(within, closeFd_, &error);
  lock.lock();
  if (!connected) {
    if (!closing_) trouble(error);
    retryLater();
    return false;
  }
  client_ = std::move(client);
  connectedAt_ = Clock::now();
  proven_ = false;
  subscribed_ = false;
  announcementsDue_ = !announcements_.empty();
  // A new connection: everything not acknowledged goes again, in order.
  inFlight_.clear();
  for (Waiting& w : waiting_) w.sent = false;
  if (!status_.empty()) statusDue();
  return true;
}

void MqttPublisher::Core::sendWhatWaits(MqttClient& client) {
  if (!trigger_.empty() && !subscribed_) subscribed_ = client.subscribe(trigger_);
  if (announcementsDue_) {
    bool sent = true;
    for (const MqttClient::Message& message : announcements_) {
      int id = -1;
      sent = client.publish(message, &id) && sent;
    }
    announcementsDue_ = !sent;
  }
  if (!statusSent_) {
    int id = -1;
    if (client.publish({statusTopic_, status_, true}, &id)) {
      statusSent_ = true;
      statusId_ = id;
    }
  }
  for (Waiting& w : waiting_) {
    if (inFlight_.size() >= kWindow) break;
    if (w.sent) continue;
    int id = -1;
    if (!client.publish(w.message, &id)) break;
    w.sent = true;
    inFlight_[id] = w.seq;
  }
}

void MqttPublisher::Core::acknowledge(const std::vector<int>& ids) {
  if (!ids.empty() && !proven_) proven();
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

void MqttPublisher::Core::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Closing ends the loop once all went out or at the grace: what waits
  // for a broker that is away may still go out within it, but no attempt
  // reaches past it.
  while (!(closing_ && (drained() || Clock::now() >= closeBy_))) {
    if (!client_) {
      if (Clock::now() < retryAt_) {
        wake_.wait_until(lock, closing_ ? std::min(retryAt_, closeBy_) : retryAt_);
        continue;
      }
      connect(lock);
      continue;
    }
    drain();
    sendWhatWaits(*client_);
    const auto slice = closing_ ? std::chrono::milliseconds(kClosingSlice) : std::chrono::milliseconds(kLoopSlice);
    lock.unlock();
    std::string error;
    const bool up = client_->loop(slice, wakeFd_, &error);
    const std::vector<int> acknowledged = client_->takeAcknowledged();
    const std::vector<MqttClient::Message> received = client_->takeReceived();
    lock.lock();
    acknowledge(acknowledged);
    for (const MqttClient::Message& message : received) {
      // The consumer came (back) online: it asks for the announcements again.
      if (message.topic == trigger_ && message.payload == "online") announcementsDue_ = true;
    }
    if (up && !proven_ && Clock::now() - connectedAt_ >= kProvingTime) proven();
    if (!up) {
      trouble("connection lost (" + error + ")");
      client_.reset();
      retryLater();
    }
  }
  if (client_) {
    lock.unlock();
    client_->disconnect();
    client_.reset();
    lock.lock();
  }
  sayDropped();
  done_ = true;
  wake_.notify_all();
}
