#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HaDiscovery.h"
#include "KeyBook.h"
#include "MqttStanding.h"
#include "MqttUrl.h"

// Home Assistant's MQTT discovery for one reader, all in one place: the
// device config (HaDiscovery), which leads every connection of the
// publisher and goes again when Home Assistant says "online" on its status
// topic; a key gone from the book withdrawn once, then left out; on a bus,
// each announced key's presence; the device configs earlier releases gave
// this reader cleared; and the withdrawal of it all (--ha-remove).
//
// Configs go at least kSpacing apart, whatever asks for them: Home
// Assistant up to 2026.8 drops the rest of a device config that comes
// while a component of the one before is still being set up. A book
// change waits kQuiet for the next one, so quick edits give one config.
//
// The device config as it stands on the broker is heard at every
// connection (the broker hands it over with the subscription, ahead of
// what this connection sends): a key it announced that the book no longer
// names is withdrawn then, whether or not the broker was there at start.
//
// The reading thread only hands it what changed: a book (an immutable
// reading, kept as long as it is needed) and a key on the bus or gone.
// The config is built on a thread of its own from the latest book handed,
// so a burst of changes gives one build, and reading never waits for one.
class HomeAssistant {
 public:
  using Book = std::shared_ptr<const KeyBook>;
  // A burst of "online" gives one announcement at once, then one a second.
  static constexpr std::chrono::milliseconds kAnnounceEvery{1000};
  // No two configs closer than this (see above).
  static constexpr std::chrono::milliseconds kSpacing{1000};
  // A book change is built once no other came for this long.
  static constexpr std::chrono::milliseconds kQuiet{250};

  struct Setup {
    HaDiscovery discovery;
    std::string statusTopic = "homeassistant/status";  // where Home Assistant says "online"
    // The device config an earlier run left on the broker, or "": the keys
    // it announced that the book no longer names are withdrawn.
    std::string earlierConfig;
    // The device ids earlier releases gave this reader (not its own):
    // their retained configs are cleared at the first connection.
    std::vector<std::string> formerIds;
  };

  // Subscribes to the status topic through `broker`, which must outlive
  // stop(); the first config comes with the first book handed.
  HomeAssistant(Setup setup, MqttStanding& broker);
  ~HomeAssistant();
  HomeAssistant(const HomeAssistant&) = delete;
  HomeAssistant& operator=(const HomeAssistant&) = delete;

  // From the reading thread; neither waits for a build. A null book names
  // no key.
  void bookChanged(Book book);
  // A key came onto the bus or left it (ignored unless on a bus).
  void keyOnBus(const std::string& w1, bool on);
  // The keys resting on the bus at the start (its first complete
  // listing). No presence is published before it, so a restart shows no
  // key leaving and coming back.
  void busListed(std::set<std::string> present);
  // Builds what was handed and not built yet, then ends the thread and
  // joins it. Nothing goes to `broker` after it.
  void stop();

  // --ha-remove: withdraws all this reader announced, an older version's
  // per-entity configs under `legacyIds` and device configs under
  // `formerIds` included, the presence topics it left retained (whichever
  // keys they are of) and its retained status, then reads it all again.
  enum class Withdrawal {
    Done,          // the broker held a config of the device, and holds nothing of it now
    NoConfig,      // it held no config of the device (what else stood of it is cleared)
    Failed,        // not reached, refused, or something of the device still stands: *detail says
    Stopped,       // a stop came (`stop` ready): ended at once
  };
  // *detail: what was cleared (Done, NoConfig) or what failed.
  static Withdrawal Withdraw(const MqttUrl& url, const MqttAccess& access, const HaDiscovery& discovery,
                             const std::vector<std::string>& legacyIds, const std::vector<std::string>& formerIds,
                             Waitable stop, std::string* detail);

 private:
  using Clock = std::chrono::steady_clock;
  // What the reading thread, the publisher's thread (Home Assistant's
  // "online") and the builder share. The subscription's handler holds it
  // too, so it never outlives what it touches.
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool bookDue = false;
    Book book;                        // the latest handed
    Clock::time_point bookAt{};       // when it was handed
    bool asked = false;               // Home Assistant asked for the config again
    bool listed = false;              // the bus's first complete listing came
    std::set<std::string> onBus;      // keys on the bus now
    std::set<std::string> announced;  // keys of the config that stands
    bool heardDue = false;            // the device config came from the broker
    std::string heard;                // the latest that came, but for those below
    std::vector<std::string> sent;    // the last configs sent (and the one read at the start)
    Clock::time_point sentAt{};       // a config went last (or came back)
  };

  void run();
  // The config for `book`, handed to the broker when it changed: true then.
  bool announce(const Book& book);
  // Hands `config` to the broker as the one that leads every connection.
  void send(MqttClient::Message config);
  // What the broker holds as this device's config: keys it names that
  // the book lost are withdrawn.
  void heard(const std::string& payload);
  // Whether a stop was asked: what reads an earlier config looks at it as
  // it goes, so that no message delays a stop.
  bool stopAsked() const;
  void setPresence(const std::string& w1, bool on);

  std::shared_ptr<Shared> shared_;
  MqttStanding& broker_;
  // The builder's own.
  HaDiscovery discovery_;
  std::string earlierConfig_;
  std::vector<std::string> formerIds_;
  bool built_ = false;
  std::map<std::string, std::string> keys_;  // of the last config
  bool standingDue_ = false;                 // a withdrawal went: the config that stands is next
  bool withdrawalDue_ = false;               // the broker holds keys the book lost
  std::thread thread_;
};
