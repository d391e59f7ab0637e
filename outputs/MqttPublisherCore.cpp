#include "MqttPublisherCore.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace {

constexpr auto kFirstBackoff = std::chrono::milliseconds(500);

}  // namespace

MqttPublisher::Core::Core(Factory factory, std::string brokerName, std::string statusTopic)
    : factory_(std::move(factory)),
      brokerName_(std::move(brokerName)),
      statusTopic_(std::move(statusTopic)),
      wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      closeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      queue_(kMaxWaiting, false),
      backoff_(kFirstBackoff) {}

MqttPublisher::Core::~Core() {
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (closeFd_ >= 0) ::close(closeFd_);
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

void MqttPublisher::Core::setAnnouncements(std::vector<MqttClient::Message> announcements, std::string trigger) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    announcements_ = std::move(announcements);
    trigger_ = std::move(trigger);
    announcementsDue_ = true;
  }
  wake();
}

void MqttPublisher::Core::setPendingEvents(std::unique_ptr<PendingEvents> pending, ToMessage toMessage) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_ = std::move(pending);
    toMessage_ = std::move(toMessage);
    // What earlier runs left waiting is read back first.
    queue_ = MqttQueue(kMaxWaiting, true);
  }
  wake();
}

void MqttPublisher::Core::publish(MqttClient::Message message, std::int64_t keptAs) {
  bool firstDrop = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::size_t before = queue_.droppedInAll();
    queue_.add(std::move(message), keptAs);
    firstDrop = before == 0 && queue_.droppedInAll() > 0;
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
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(closeFd_, &one, sizeof one);
  wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; });
}

std::size_t MqttPublisher::Core::lost() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // With the journal, what waits is kept there and goes at the next start.
  return pending_ ? queue_.droppedInAll() : queue_.size() + queue_.droppedInAll();
}

std::string MqttPublisher::Core::status() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void MqttPublisher::Core::sayDropped() {
  if (const std::size_t dropped = queue_.takeDropped(); dropped > 0) {
    Diagnostics::Warning(std::to_string(dropped) + " oldest event(s) were dropped from the full MQTT queue");
  }
}

void MqttPublisher::Core::trouble(const std::string& what) {
  if (what != troubleSaid_) {
    Diagnostics::Warning("MQTT broker " + brokerName_ + ": " + what + "; events wait and reading goes on");
    troubleSaid_ = what;
  }
}

void MqttPublisher::Core::retryLater() {
  retryAt_ = Clock::now() + backoff_;
  backoff_ = std::min<std::chrono::milliseconds>(backoff_ * 2, std::chrono::seconds(10));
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
