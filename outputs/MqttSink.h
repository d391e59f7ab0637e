#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "EventSink.h"
#include "HaDiscovery.h"
#include "KeyBook.h"
#include "MqttPublisher.h"
#include "MqttTopic.h"
#include "MqttUrl.h"

// Events to an MQTT broker under this reader's own topics: each as its JSON
// record on ROOT/event (QoS 1, not retained), the source's state retained on
// ROOT/status ("online", "lost", "offline"), "offline" also as the
// connection's will. With Home Assistant's discovery, the reader's device
// config too, announced again when the key book changes, and on a bus each
// book key's presence, retained on ROOT/presence/W1.
class MqttSink : public EventSink {
 public:
  struct Discovery {
    HaDiscovery ha;
    std::string statusTopic;  // where Home Assistant says "online" when it starts
    std::function<const KeyBook*()> book;  // may give null
  };

  MqttSink(const MqttUrl& url, const MqttAccess& access, ReaderTopics topics, std::optional<Discovery> discovery,
           bool bus);
  ~MqttSink() override;

  // The journal as the outbox: the events kept there that wait for the
  // broker, those of earlier runs first, go from there in order and are
  // marked there when the broker has them; only events it could not keep go
  // from memory. Set before the first event.
  void sendFrom(std::unique_ptr<PendingEvents> pending);
  // Ends the connection: what waits gets `grace` to go out, then "offline".
  // What is left: events held in memory that never reached the broker
  // (with the journal, those it could not keep), and those it refused.
  MqttPublisher::Left finish(std::chrono::milliseconds grace = kGrace);
  static constexpr std::chrono::milliseconds kGrace{3000};

  void consume(const KeyEvent& event) override;
  void sourceChanged(SourceState state) override;
  void bookChanged() override;

  // What the status topic says for each state.
  static const char* statusPayload(SourceState state);

  // Withdraws all a reader announced: Home Assistant's configs (the device
  // goes) and its retained status. The count of messages the broker did
  // not take within `grace`.
  static std::size_t Withdraw(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                              const std::vector<MqttClient::Message>& configs, std::chrono::milliseconds grace);
  // Clears the presence topics (ROOT/presence/W1) that stand retained on
  // the broker, whichever keys they are of. False with *error set when the
  // broker is not reached or does not take a clearing within `grace`.
  static bool ClearPresence(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                            std::chrono::milliseconds grace, std::size_t* cleared, std::string* error);
  // The retained state of this node and reader (ROOT/status) as it stands
  // on the broker, read on a connection with no will, so that checking it
  // never changes it: "" when none, or the broker says nothing within
  // `within`. False with *error set when the broker is not reached.
  // Whether a reader runs under these topics now: one that does answers
  // a question within `within`; one that crashed, and left its status
  // standing until the broker notices, does not.
  static bool Answers(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                      std::chrono::milliseconds within);
  // With `config` (a retained topic's name), that topic's payload too.
  static bool StandingStatus(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                             std::chrono::milliseconds within, std::string* status, std::string* error,
                             std::string* config = nullptr);

 private:
  // The device config for the book as it is now, when it changed.
  void announce(bool always);

  ReaderTopics topics_;
  bool bus_;
  bool journal_ = false;  // kept events go from the journal
  std::optional<Discovery> discovery_;
  std::map<std::string, std::string> announced_;  // the book last announced
  std::set<std::string> present_;                 // keys on the bus now
  std::unique_ptr<MqttPublisher> publisher_;
};
