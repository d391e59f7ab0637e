#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DoorStatus.h"
#include "EventSink.h"
#include "Freshness.h"
#include "KeyBook.h"
#include "MqttPart.h"
#include "MqttPublisher.h"
#include "MqttTopic.h"
#include "MqttUrl.h"

// Events to an MQTT broker under this reader's own topics: each as its JSON
// record on ROOT/event (QoS 1, not retained), the source's state retained on
// ROOT/status ("online", "lost", "offline"), "offline" also as the
// connection's will. An event the broker is handed later than `freshness`
// allows goes marked late (LateMarking). Its parts (Home Assistant's
// discovery) hear what it hears, the key book as it changes, and keep their
// own messages standing through the same publisher.
class MqttSink : public EventSink {
 public:
  // The key book as last read, or null.
  using BookSource = std::function<std::shared_ptr<const KeyBook>()>;

  MqttSink(const MqttUrl& url, const MqttAccess& access, ReaderTopics topics,
           std::vector<MqttPart::Factory> parts, BookSource book, Freshness freshness = Freshness());
  // The same with its connections made by `clients` (a broker in memory,
  // in tests); `brokerName` is how messages name the broker.
  MqttSink(MqttPublisher::Factory clients, std::string brokerName, ReaderTopics topics,
           std::vector<MqttPart::Factory> parts, BookSource book, Freshness freshness = Freshness());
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

  // Each message on `topic` (subscribed on every connection) goes to
  // `handler` on the publisher's thread; it must not wait for long.
  void listen(std::string topic, MqttStanding::Handler handler);

  void consume(const KeyEvent& event) override;
  void sourceChanged(SourceState state) override;
  void bookChanged() override;
  void resting(const std::vector<KeyEvent>& keys) override;

  // The door's lock as it stands, retained on ROOT/door; from any thread.
  void doorChanged(DoorStatus status);
  static const char* doorPayload(DoorStatus status);

  // What the status topic says for each state.
  static const char* statusPayload(SourceState state);
  // The largest device config heard from the broker: one of 200 keys with
  // long names, well inside it.
  static constexpr std::size_t kLargestConfig = 2u << 20;
  // This process's client id for a reader's root: unique on the broker,
  // since the same id twice would throw each other off.
  static std::string ClientId(const std::string& root);
  // A topic of this process's own, not retained, that says when a broker
  // sent all it held for a subscription.
  static std::string ProbeTopic(const ReaderTopics& topics);

  // The retained state of this node and reader (ROOT/status) as it stands
  // on the broker, read on a connection with no will, so that checking it
  // never changes it: "" when none, or the broker says nothing within
  // `within` (all of it: the connection and the readings). False with
  // *error set when the broker is not reached.
  // With `also` (a retained topic's name), that topic's payload too.
  static bool StandingStatus(const MqttUrl& url, const MqttAccess& access, const ReaderTopics& topics,
                             std::chrono::milliseconds within, std::string* status, std::string* error,
                             std::string* also = nullptr);

 private:
  // Hands the book to the parts when it is another reading.
  void handBook();

  ReaderTopics topics_;
  bool journal_ = false;  // kept events go from the journal
  BookSource book_;
  bool handed_ = false;
  std::uint64_t handedVersion_ = 0;  // of the book last handed
  std::unique_ptr<MqttPublisher> publisher_;
  std::vector<std::unique_ptr<MqttPart>> parts_;  // stopped before the publisher closes
};
