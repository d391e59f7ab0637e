#include "Broker.h"

#include <cstdint>
#include <cstdio>

#include "Diagnostics.h"
#include "ExitStatus.h"
#include "HomeAssistantPart.h"
#include "Net.h"
#include "RunLock.h"
#include "StopSignals.h"

namespace {

bool IsBus(const ReadOptions& options) {
  return !options.owserver.empty() || !options.w1Folder.empty();
}

// A name of at most 64 characters for a device's file name. A longer one
// keeps its start and a short hash of the whole: two names that differ
// only past their 64th character (a dual adapter's ...-if00-port0 and
// ...-if01-port0 under /dev/serial/by-id) stay two readers.
std::string ReaderNameOf(const std::string& fileName) {
  constexpr std::size_t kMax = 64;
  constexpr std::size_t kHash = 8;  // hex digits of a 32-bit FNV-1a
  if (fileName.size() <= kMax) return MqttTopic::AsName(fileName);
  std::uint32_t hash = 2166136261u;
  for (const char c : fileName) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[kHash + 1];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
  return MqttTopic::AsName(fileName.substr(0, kMax - kHash - 1)) + "-" + hex;
}

// The reader's name unless given: the bus's, or the serial device's file
// name (ttyUSB0, usb-FTDI_..._A1B2C3-if00-port0 under /dev/serial/by-id),
// so that two readers on one host never share a name.
std::string DefaultReader(const ReadOptions& options) {
  if (!options.owserver.empty()) return "owserver";
  if (!options.w1Folder.empty()) return "w1";
  const std::string device = options.ports.deviceFor("COM" + std::to_string(options.port));
  return ReaderNameOf(device.substr(device.find_last_of('/') + 1));
}

HaDiscovery Discovery(const ReadOptions& options, const ReaderTopics& topics, const std::string& node,
                      const std::string& reader) {
  HaDiscovery::Settings settings;
  settings.prefix = options.haPrefix.value_or("homeassistant");
  settings.node = node;
  settings.reader = reader;
  settings.version = KESTROVA_VERSION;
  settings.supportUrl = KESTROVA_SUPPORT_URL;
  settings.bus = IsBus(options);
  settings.tags = options.haTags;
  return HaDiscovery(settings, topics);
}

std::string NodeOf(const ReadOptions& options) {
  if (!options.node.empty()) return options.node;
  const std::string host = Net::HostName();
  return host.substr(0, host.find('.'));
}

std::string ReaderOf(const ReadOptions& options) {
  return options.reader.empty() ? DefaultReader(options) : options.reader;
}

// The device ids earlier releases gave this node and reader, where they
// differ from today's: 1.1.0 joined the names by one "_", and named a
// serial reader after its device's whole file name.
std::vector<std::string> FormerIds(const ReadOptions& options) {
  std::string reader = options.reader;
  if (reader.empty()) {
    const std::string device = options.ports.deviceFor("COM" + std::to_string(options.port));
    reader = IsBus(options) ? DefaultReader(options) : MqttTopic::AsName(device.substr(device.find_last_of('/') + 1));
  }
  const std::string former = "kestrova_" + NodeOf(options) + "_" + reader;
  if (former == HaDiscovery::DeviceId(NodeOf(options), ReaderOf(options))) return {};
  return {former};
}

}  // namespace

std::optional<ReaderTopics> TopicsFor(const ReadOptions& options, std::string* error) {
  const std::string node = NodeOf(options);
  if (std::string why; !MqttTopic::CheckName(node, &why)) {
    *error = "the host's name " + Diagnostics::Excerpt(node, 40) + " is no node name (" + why +
             "): give one with --node";
    return std::nullopt;
  }
  return ReaderTopics{options.mqtt->prefix + "/" + node + "/" + ReaderOf(options)};
}

std::unique_ptr<MqttSink> MakeMqttSink(const ReadOptions& options, const ReaderTopics& topics,
                                       MqttSink::BookSource book, std::string previousConfig) {
  std::vector<MqttPart::Factory> parts;
  if (options.haPrefix) {
    parts.push_back(HomeAssistantPart::Make(HomeAssistant::Setup{
        Discovery(options, topics, NodeOf(options), ReaderOf(options)), options.haStatusTopic,
        std::move(previousConfig), FormerIds(options)}));
  }
  return std::make_unique<MqttSink>(*options.mqtt, options.mqttAccess, topics, std::move(parts),
                                    std::move(book), Freshness(options.fresh));
}

int CheckPairFree(const ReadOptions& options, const ReaderTopics& topics, RunLock* lock, std::string* previousConfig) {
  using namespace std::chrono_literals;
  const std::string pair = "node " + NodeOf(options) + " and reader " + ReaderOf(options);
  // On this host the lock decides: it goes with its process, however that
  // ends. Named by the topics and the broker: the same pair on another
  // broker is another reader.
  std::uint32_t hash = 2166136261u;
  for (const char c : options.mqtt->describe() + " " + topics.root) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(hash));
  std::string why;
  const RunLockOutcome taken =
      lock->take("kestrova-read." + MqttTopic::AsName(NodeOf(options)) + "." + MqttTopic::AsName(ReaderOf(options)) +
                     "." + hex + ".lock",
                 &why);
  if (taken == RunLockOutcome::Busy) {
    // Passing: under the unit it is tried again, and starts once the other
    // ends.
    Diagnostics::Error(pair + " are taken on this host for MQTT broker " + options.mqtt->describe() + ": " + why +
                       " (another kestrova-read runs with them); give this reader another name with --reader NAME");
    return kExitPassing;
  }
  if (taken == RunLockOutcome::Unsafe) {
    Diagnostics::Error("the lock of " + pair + " cannot be taken safely: " + why);
    return kExitChange;
  }
  std::string status;
  std::string error;
  previousConfig->clear();
  if (options.haPrefix) *previousConfig = Discovery(options, topics, NodeOf(options), ReaderOf(options)).configTopic();
  if (!MqttSink::StandingStatus(*options.mqtt, options.mqttAccess, topics, 2s, &status, &error, previousConfig)) {
    previousConfig->clear();
    return 0;
  }
  // The broker's word only advises: anyone who may publish there can say
  // "online", and a reader that hangs on another host says it until the
  // broker notices. This one goes on either way.
  if (status == "online" || status == "lost") {
    Diagnostics::Warning(topics.status() + " says \"" + status + "\": another kestrova-read may run with " + pair +
                         " on another host, or one that ended left it; this one goes on (give it another name with "
                         "--reader NAME if two run)");
  }
  return 0;
}

int WithdrawReader(const ReadOptions& options) {
  std::string error;
  const auto topics = TopicsFor(options, &error);
  if (!topics) {
    Diagnostics::Error(error);
    return 2;
  }
  const HaDiscovery ha = Discovery(options, *topics, NodeOf(options), ReaderOf(options));
  // What an older version announced per entity, under the host and COM name.
  const std::string port = options.owserver.empty() ? options.w1Folder.empty() ? "COM" + std::to_string(options.port)
                                                                              : "w1"
                                                     : "owserver";
  const std::string legacy = "kestrova_" + MqttTopic::AsName(Net::HostName()) + "_" + port;
  std::string detail;
  switch (HomeAssistant::Withdraw(*options.mqtt, options.mqttAccess, ha, {legacy}, FormerIds(options),
                                  StopSignals::Ready(), &detail)) {
    case HomeAssistant::Withdrawal::Done:
      Diagnostics::Info("withdrew " + ha.id() + " from Home Assistant (" + detail + ")");
      return 0;
    case HomeAssistant::Withdrawal::NoConfig:
      // Its id comes from the node and the reader, and the reader's from
      // the source's options: other options name another device.
      Diagnostics::Error("MQTT broker " + options.mqtt->describe() + " holds no Home Assistant config of " + ha.id() +
                         " (node " + NodeOf(options) + ", reader " + ReaderOf(options) +
                         "): no device withdrawn; give --ha-remove the --node, --reader and source options (--com1, "
                         "--w1, --owserver) the reader runs with");
      return 1;
    case HomeAssistant::Withdrawal::Stopped:
      Diagnostics::Error("stopped before " + ha.id() + " was withdrawn from Home Assistant: some of it may stand");
      return 1;
    case HomeAssistant::Withdrawal::Failed:
      break;
  }
  Diagnostics::Error(detail);
  return 1;
}
