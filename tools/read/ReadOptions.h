#pragma once

#include <chrono>
#include <string>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "DoorOptions.h"
#include "HaDiscovery.h"
#include "MqttUrl.h"
#include "PortMap.h"

struct ReadOptions {
  int port = 1;
  int speed = 9600;
  long count = 0;  // events to write before stopping; 0 reads until stopped
  PortMap ports;
  std::string format = "text";  // text, json or csv (and book, for --seen)
  std::string keysFile;         // the key book, if any
  std::string doorCheck;        // --door-check: the key whose verdict is asked, then the end
  std::optional<std::int64_t> doorCheckAtMs;  // --at: when (ms since 1970 UTC); none: now
  std::chrono::milliseconds hold{0};
  std::set<std::uint8_t> families;  // --family: only these; empty: all but the adapter's chip
  std::string execProgram;      // the hook, if any
  std::chrono::milliseconds execTimeout{30000};
  std::optional<MqttUrl> mqtt;
  MqttAccess mqttAccess;  // the password (KESTROVA_MQTT_PASSWORD or its file), a CA file
  std::optional<std::string> haPrefix;  // --ha-discovery: Home Assistant's discovery prefix
  std::string haStatusTopic = "homeassistant/status";  // where Home Assistant says it is online
  TagScan haTags = TagScan::Book;  // --ha-tags: which keys' touches scan a tag
  std::chrono::seconds fresh{10};  // --fresh: an event the broker gets later than this after it is late
  std::string keysTopic;        // --keys-topic: the site's key list, retained there
  std::optional<std::string> keysSecret;  // --keys-secret: only lists signed by it count
  std::string keysCopy;         // where the last good list is kept; empty: none
  bool haRemove = false;        // withdraw what this node and reader announced, then end
  std::string node;             // --node; empty: the host's name
  std::string reader;           // --reader; empty: the device's or the bus's name
  std::chrono::seconds reconnect{0};  // 0: a lost device ends the program
  std::string owserver;         // HOST[:PORT]: read through owserver
  std::string w1Folder;         // read the kernel's w1 bus in this folder
  std::chrono::milliseconds interval{400};  // how often a bus is listed
  std::string journal;          // the journal's file, if any
  std::chrono::hours journalKeep{90 * 24};
  std::int64_t journalMaxBytes = 64LL << 20;
  bool standardOutput = true;   // false: the events go only to the hook, the broker, the journal
  bool listPorts = false;       // --list-ports: the machine's serial ports, then the end
  bool seen = false;            // --seen: list the journal's keys and end
  std::int64_t sinceMs = 0;     // --since, for --seen
  DoorOptions door;             // --door and its options
};

// Fills options from the command line. -1 to go on; otherwise the exit code
// (0 after --help or --version, 2 after a bad command line, said on stderr).
int ParseReadOptions(int argc, char** argv, ReadOptions& options);

// An option whose value names a file or a folder, or (program) a hook that
// a bare name finds on PATH: what a service, which starts in the system's
// folder, must be given in full.
struct NamingOption {
  std::string name;  // without the dashes
  bool program = false;
};
// Every such option of kestrova-read, as its option table marks them.
std::vector<NamingOption> ReadNamingOptions();
