#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KeyBook.h"
#include "MqttClient.h"
#include "MqttTopic.h"
#include "SaidOnce.h"

// Which touches scan a tag in Home Assistant: Home Assistant stores a tag
// (and makes a tag entity) for every new ID it is shown, so by default only
// keys in the book scan one; an emulator cycling IDs would fill its tag
// registry without end.
enum class TagScan { Book, All, None };

// Home Assistant's MQTT discovery for one reader of one node: a single
// retained device config, PREFIX/device/ID/config (ID: DeviceId), whose
// components make, with no YAML:
//   - an event entity on the reader's event topic: a known key, an unknown
//     one, one whose CRC is wrong, a removal, an event delivered late, with
//     the key's w1 ID, name and type as the event's attributes;
//   - a tag scanner: the key's w1 ID, for a fresh touch with a sound CRC
//     (of a key in the book, unless `tags` says otherwise);
//   - a diagnostic sensor with the reader's state (online, lost, offline);
//   - for each key in the book (up to kMaxKeys), a device trigger ("Front
//     door touched"), which fires on a sound touch of that key only, and
//     holds no state, so nothing fires again when anything restarts; an
//     event marked late (Freshness) fires no trigger and scans no tag;
//   - on a bus, for the same keys, a presence binary sensor.
// Everything but the state sensor is available while the state is online.
// Ids come from the node and the reader alone: renaming either is a new
// device. Every subscription is at QoS 1, as the events go out.
class HaDiscovery {
 public:
  // The keys that get a trigger (and on a bus a presence sensor): each
  // costs about half a kilobyte of the one retained config, which Home
  // Assistant parses whole at every start and every change, and each is a
  // line of the device page and of the automation editor's trigger list.
  // Past a few hundred neither is usable; the event entity and the tag
  // scanner still see every key's touch.
  static constexpr std::size_t kMaxKeys = 200;

  struct Settings {
    std::string prefix = "homeassistant";
    std::string node;
    std::string reader;
    std::string version;     // the software's
    std::string supportUrl;  // the origin's support page, where there is one
    bool bus = false;        // owserver or w1: keys come and go
    TagScan tags = TagScan::Book;
  };

  HaDiscovery(Settings settings, ReaderTopics topics);

  // The device's id, kestrova_NODE_READER; no two pairs give one id (see
  // the definition), and a pair whose names hold no "_" keeps the id it
  // has always had.
  static std::string DeviceId(const std::string& node, const std::string& reader);

  // The keys Home Assistant hears of: the book's first kMaxKeys in the
  // order of its lines (w1 -> name). A bigger book is said once.
  const std::map<std::string, std::string>& keysFor(const KeyBook& book);

  // The device config for the keys named now (w1 -> name), built in time
  // linear in their count. Keys named in the last config and no more are
  // withdrawn in this one.
  MqttClient::Message config(const std::map<std::string, std::string>& keys);
  // Whether config(keys) would withdraw a key: that config goes once, and
  // the next one, which leaves the key out, stands.
  bool withdraws(const std::map<std::string, std::string>& keys) const;
  // The keys of this device's config as it stands retained on the broker
  // (an earlier run's), so that the first config withdraws those gone
  // from the book meanwhile. A payload that is no config of ours is none;
  // one too deep, too big or too slow to read is said and is none, and
  // `giveUp` (a stop) ends the reading at once.
  // The keys kept from such configs are only w1 IDs, kMaxKeys + kMaxEarlier
  // at most with those of the last config: however many configs
  // another client publishes there, what is kept, and what the next config
  // withdraws, stays within that (the rest said, and left in Home
  // Assistant).
  void announcedBefore(const std::string& retainedConfig, const std::function<bool()>& giveUp = {});
  static constexpr std::chrono::milliseconds kEarlierBudget{2000};
  static constexpr std::size_t kMaxEarlier = kMaxKeys;
  // Whether `payload` may be this device's config: each one this program
  // ever made begins by naming the device. A check of its first bytes, so
  // that another client's text on the topic is let go at once.
  bool namesThisDevice(const std::string& payload) const;
  // A config on this device's topic that is not read (`why`): said at most
  // once a minute, with a count, by this discovery and its copies, since
  // anyone who may publish there picks how often.
  void notRead(const std::string& why) const;
  // The empty retained configs that withdraw all this reader announced,
  // an older version's per-entity configs for `legacyIds` included.
  std::vector<MqttClient::Message> removal(const std::vector<std::string>& legacyIds) const;

  const std::string& id() const { return id_; }
  bool bus() const { return settings_.bus; }
  const ReaderTopics& topics() const { return topics_; }
  // Where the device config stands: PREFIX/device/ID/config.
  std::string configTopic() const { return configTopicOf(id_); }
  // Where the device config of another device id stands (an earlier
  // release's id for this reader).
  std::string configTopicOf(const std::string& id) const { return settings_.prefix + "/device/" + id + "/config"; }

 private:
  Settings settings_;
  ReaderTopics topics_;
  std::string id_;
  std::set<std::string> announcedKeys_;
  std::uint64_t bookVersion_ = 0;  // the book keys_ was taken from
  std::map<std::string, std::string> keys_;
  bool saidBig_ = false;
  std::shared_ptr<SaidSeldom> notRead_ = std::make_shared<SaidSeldom>();
};

// What each key's trigger is called (w1 -> subtype): its name, or where
// two keys share one, the name and the key's w1 ID, so that no two
// triggers of a device share type and subtype.
std::map<std::string, std::string> TriggerLabels(const std::map<std::string, std::string>& keys);
