// kestrova-read's options for where events go beyond standard output: the
// MQTT broker (and Home Assistant's discovery) and the journal.
#include <cstdlib>

#include "Diagnostics.h"
#include "MqttTopic.h"
#include "NamedFile.h"
#include "ReadOptionGroups.h"
#include "ReaderSystem.h"
#include "SeenKeys.h"

namespace {

// Adds two groups of options to a CommandLine and, once it is parsed, turns their values into
// fields of ReadOptions. The Declare functions and the Read functions meet only through the option
// names below, so a name must be the same on both sides. A Read function answers -1 to go on, or
// an exit code of 0 or more that ends the start. Fields are filled while the checks run, so after
// a refusal ReadOptions may be half filled. ReadMqttOptions hands over to ReadKeyListOptions only
// once it knows that --mqtt is given.
const char kMqtt[] = "mqtt";
const char kMqttPasswordFile[] = "mqtt-password-file";
const char kMqttCaFile[] = "mqtt-cafile";
const char kHaDiscovery[] = "ha-discovery";
const char kHaPrefix[] = "ha-prefix";
const char kNode[] = "node";
const char kReader[] = "reader";
const char kHaStatusTopic[] = "ha-status-topic";
const char kHaRemove[] = "ha-remove";
const char kHaTags[] = "ha-tags";
const char kFresh[] = "fresh";
const char kKeysTopic[] = "keys-topic";
const char kKeysSecret[] = "keys-secret";
const char kKeysCopy[] = "keys-copy";
// Neither Declare function here adds this option; the name serves the check that keeps --keys and
// --keys-topic apart.
const char kKeys[] = "keys";
const char kJournal[] = "journal";
const char kJournalKeep[] = "journal-keep";
const char kJournalSize[] = "journal-size";
const char kSeen[] = "seen";
const char kSince[] = "since";

// A password is one short line; a file that holds none within this is no
// password file (/dev/zero, a log), and is not read on.
constexpr std::size_t kMaxPasswordFile = 4096;

// The site's key list: its topic, its secret, where its copy is kept.
int ReadKeyListOptions(const CommandLine& cli, ReadOptions& options) {
  // Without a topic there is no list to sign or to copy, so either companion option alone is
  // refused and the fields stay as they were.
  if (!cli.isSet(kKeysTopic)) {
    for (const char* option : {kKeysSecret, kKeysCopy}) {
      if (cli.isSet(option)) return cli.fail(std::string("--") + option + " goes with --keys-topic");
    }
    return -1;
  }
  if (cli.isSet(kKeys)) return cli.fail("--keys-topic goes without --keys: the list on the topic is the book");
  options.keysTopic = cli.value(kKeysTopic);
  if (std::string why; !MqttTopic::CheckPrefix(options.keysTopic, &why)) {
    return cli.fail("--keys-topic takes a topic (" + why + "): " + Diagnostics::Excerpt(options.keysTopic, 40));
  }
  // Without --keys-secret, options.keysSecret is left untouched here, and a list needs no
  // signature to be taken.
  if (cli.isSet(kKeysSecret)) {
    const std::string file = cli.value(kKeysSecret);
    std::string why;
    const auto secret = NamedFile::ReadFirstLine(file, kMaxPasswordFile, &why);
    if (!secret) return cli.fail("cannot read the key list's secret " + file + ": " + why);
    // A file whose first line is blank reads without an error, so emptiness needs its own check:
    // an empty secret must not pass for a given one.
    if (secret->empty()) return cli.fail("the key list's secret " + file + " is empty");
    options.keysSecret = *secret;
  }
  if (cli.isSet(kKeysCopy)) {
    const std::string dir = cli.value(kKeysCopy);
    std::string why;
    // The folder has to exist already; it is not created here.
    if (NamedFile::KindOf(dir, &why) != NamedFile::Kind::Directory) {
      return cli.fail("--keys-copy takes a folder: " + Diagnostics::Excerpt(dir, 40));
    }
    // The topic goes into the file name, so that one folder can hold the copies of different
    // topics.
    options.keysCopy = dir + "/keys-" + MqttTopic::AsName(options.keysTopic);
  }
  return -1;
}

}  // namespace

// Each option is added whatever the build can do; only the help texts follow SystemHasMqttTls and
// SystemHasW1Bus. The defaults named in these texts are words only: the values themselves are set
// elsewhere, so a changed default must be changed in both places.
void DeclareMqttOptions(CommandLine& cli) {
  cli.add({kMqtt,
           std::string("Publish events to an MQTT broker: ") +
               // Without TLS here, mqtts:// stays out of --help.
               (!SystemHasMqttTls() ? "mqtt://[USER@]HOST[:PORT][/PREFIX]. " : "mqtt[s]://[USER@]HOST[:PORT][/PREFIX]. ") +
               "The password comes from KESTROVA_MQTT_PASSWORD or --mqtt-password-file.",
           "URL"});
  cli.add({kMqttPasswordFile, "Read the MQTT password from the first line of FILE.", "FILE",
           CommandLine::Names::File});
  cli.add({kHaDiscovery, "With --mqtt, announce the reader to Home Assistant (MQTT discovery): "
                         "a device, an event entity and a tag scanner.", ""});
  cli.add({kHaPrefix, "Home Assistant's discovery prefix (default homeassistant).", "PREFIX"});
  cli.add({kHaStatusTopic, "Where Home Assistant says it is online (default homeassistant/status).", "TOPIC"});
  cli.add({kHaTags, "With --ha-discovery, which touches scan a tag: book (default: keys in the key book), "
                    "all, or none.", "book|all|none"});
  cli.add({kFresh, "With --mqtt, an event the broker gets more than SECONDS after it happened goes "
                   "marked late, and fires no trigger (default 10).", "SECONDS"});
  cli.add({kKeysTopic, "With --mqtt, take the key book from the retained message on TOPIC (one list for "
                       "a site), kept on disk beside the journal or in --keys-copy DIR for offline use.",
           "TOPIC"});
  cli.add({kKeysSecret, "With --keys-topic, take only lists signed by the secret on FILE's first line "
                        "(HMAC-SHA256, a last line \"# hmac-sha256: HEX\").", "FILE",
           CommandLine::Names::File});
  cli.add({kKeysCopy, "With --keys-topic, keep the last good list in DIR.", "DIR", CommandLine::Names::File});
  cli.add({kHaRemove, "Withdraw from the broker all that --ha-discovery announced for this node and "
                      "reader (Home Assistant's device goes), then end.", ""});
  cli.add({kNode, "This reader's node: the level after the prefix in every topic, and part of Home "
                  "Assistant's ids (default: the host's name).", "NAME"});
  cli.add({kReader,
           !SystemHasW1Bus() ? "This reader's name in topics and ids (default: the device's name or owserver)."
                             : "This reader's name in topics and ids (default: the device's name, owserver or w1).",
           "NAME"});
  // Without TLS the option is still declared, with an empty description, so a command line that
  // names it gets as far as the check against the URL in ReadMqttOptions.
  cli.add({kMqttCaFile,
           !SystemHasMqttTls() ? "" : "With mqtts://, trust the broker's certificate when the authority "
                                      "in FILE (PEM) signed it, in place of the system's authorities.",
           "FILE", CommandLine::Names::File});
}

void DeclareJournalOptions(CommandLine& cli) {
  cli.add({kJournal, "Keep every event in FILE (SQLite) before it goes on; with --mqtt, until "
                     "the broker has it, across restarts.", "FILE",
           CommandLine::Names::File});
  cli.add({kJournalKeep, "Remove kept events after DAYS (default 90); never those the broker "
                         "does not have yet.", "DAYS"});
  cli.add({kJournalSize, "Keep the journal within MB megabytes (default 64).", "MB"});
  cli.add({kSeen, "List the keys the journal has seen (with --journal), then end; --format book "
                  "prints a key book to start one from.", ""});
  cli.add({kSince, "With --seen, only touches since TIME: a local date or time (2026-12-01, "
                   "2026-12-01T08:00, 2026-12-01 08:00:30), or whole days, hours or minutes back "
                   "from now (7d, 12h, 30m).", "TIME"});
}

// Reads options.format, which must be filled before this runs.
int ReadJournalOptions(const CommandLine& cli, ReadOptions& options) {
  options.journal = cli.value(kJournal);
  // Tells --journal given with an empty value from --journal not given; after this line an empty
  // options.journal means the option is absent, which the loop below relies on.
  if (cli.isSet(kJournal) && options.journal.empty()) return cli.fail("--journal needs a file");
  for (const char* option : {kJournalKeep, kJournalSize, kSeen}) {
    if (cli.isSet(option) && options.journal.empty()) return cli.fail(std::string("--") + option + " goes with --journal");
  }
  // cli.number leaves the exit code here when it refuses a value, and each caller below passes it
  // on.
  int exit = -1;
  if (cli.isSet(kJournalKeep)) {
    const auto days = cli.number(kJournalKeep, 1, 36500, &exit);
    if (!days) return exit;
    // Kept in hours: 90 days become 2160 hours.
    options.journalKeep = std::chrono::hours(*days * 24);
  }
  if (cli.isSet(kJournalSize)) {
    const auto megabytes = cli.number(kJournalSize, 1, 1048576, &exit);
    if (!megabytes) return exit;
    // A shift by 20 turns megabytes into bytes: 64 becomes 67108864. The largest accepted value,
    // 1048576, comes to 2^40 bytes, more than 32 bits hold.
    options.journalMaxBytes = *megabytes << 20;
  }
  options.seen = cli.isSet(kSeen);
  if (cli.isSet(kSince)) {
    if (!options.seen) return cli.fail("--since goes with --seen");
    // ParseSince gets the present in milliseconds since the epoch, the point from which an age
    // counts back: 12h is 43200000 ms before it.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const auto since = ParseSince(cli.value(kSince), now.count());
    if (!since) return cli.fail("--since takes a date, a time or an age such as 7d: " + cli.value(kSince));
    options.sinceMs = *since;
  }
  // Checked whether or not a journal is named; --seen itself has been tied to --journal above.
  if (options.format == "book" && !options.seen) return cli.fail("--format book goes with --seen");
  return -1;
}

// The order matters: names first, then the test for --mqtt, then what depends on it, and the URL
// before the certificate file, whose check looks at the parsed URL.
int ReadMqttOptions(const CommandLine& cli, ReadOptions& options) {
  // Runs before the test for --mqtt, so a bad name is refused even when no broker is given.
  for (const char* option : {kNode, kReader}) {
    if (!cli.isSet(option)) continue;
    if (std::string why; !MqttTopic::CheckName(cli.value(option), &why)) {
      return cli.fail(std::string("--") + option + " takes " + why + ": " + Diagnostics::Excerpt(cli.value(option), 40));
    }
  }
  // An empty name stands for the default, which NodeOf and ReaderOf in Broker.cpp work out when
  // they need it.
  options.node = cli.value(kNode);
  options.reader = cli.value(kReader);
  if (!cli.isSet(kMqtt)) {
    for (const char* option : {kMqttPasswordFile, kMqttCaFile, kHaDiscovery, kHaPrefix, kHaStatusTopic, kHaRemove,
                               kHaTags, kFresh, kKeysTopic}) {
      if (cli.isSet(option)) return cli.fail(std::string("--") + option + " goes with --mqtt");
    }
    // options.mqtt stays unset here, and with it the rest of the broker's fields.
    return -1;
  }
  if (cli.isSet(kFresh)) {
    int exit = -1;
    const auto seconds = cli.number(kFresh, 1, 86400, &exit);
    if (!seconds) return exit;
    options.fresh = std::chrono::seconds(*seconds);
  }
  // Only -1 goes on; a refusal of the key list ends this function too.
  if (const int exit = ReadKeyListOptions(cli, options); exit >= 0) return exit;
  // When the option is absent, options.haTags keeps the value it came with.
  if (cli.isSet(kHaTags)) {
    const std::string tags = cli.value(kHaTags);
    if (tags == "book") {
      options.haTags = TagScan::Book;
    } else if (tags == "all") {
      options.haTags = TagScan::All;
    } else if (tags == "none") {
      options.haTags = TagScan::None;
    } else {
      return cli.fail("--ha-tags takes book, all or none: " + Diagnostics::Excerpt(tags, 40));
    }
  }
  // --ha-remove counts as well as --ha-discovery: a withdrawal has to look under the same prefix
  // as the announcement it takes back.
  for (const char* option : {kHaPrefix, kHaStatusTopic, kHaTags}) {
    if (cli.isSet(option) && !cli.isSet(kHaDiscovery) && !cli.isSet(kHaRemove)) {
      return cli.fail(std::string("--") + option + " goes with --ha-discovery");
    }
  }
  options.haRemove = cli.isSet(kHaRemove);
  if (cli.isSet(kHaStatusTopic)) {
    options.haStatusTopic = cli.value(kHaStatusTopic);
    if (std::string why; !MqttTopic::CheckPrefix(options.haStatusTopic, &why)) {
      return cli.fail("--ha-status-topic takes a topic (" + why + "): " + Diagnostics::Excerpt(options.haStatusTopic, 40));
    }
  }
  // A set haPrefix is itself the switch for discovery: MakeMqttSink adds Home Assistant's part
  // only when it holds a value. So the default has to be stored here too, and the field must stay
  // unset when neither option is given.
  if (cli.isSet(kHaDiscovery) || options.haRemove) {
    const std::string prefix = cli.isSet(kHaPrefix) ? cli.value(kHaPrefix) : "homeassistant";
    if (std::string why; !MqttTopic::CheckPrefix(prefix, &why)) {
      return cli.fail("--ha-prefix takes a topic prefix (" + why + "): " + Diagnostics::Excerpt(prefix, 40));
    }
    options.haPrefix = prefix;
  }
  std::string error;
  options.mqtt = MqttUrl::parse(cli.value(kMqtt), &error);
  if (!options.mqtt) return cli.fail("--mqtt: " + error);
  // The file wins over the environment variable, which is not looked at when the option is given.
  // With neither, the password is left as it was.
  if (cli.isSet(kMqttPasswordFile)) {
    const std::string file = cli.value(kMqttPasswordFile);
    std::string why;
    const auto password = NamedFile::ReadFirstLine(file, kMaxPasswordFile, &why);
    if (!password) return cli.fail("cannot read the MQTT password file " + file + ": " + why);
    options.mqttAccess.password = *password;
  } else if (const char* password = std::getenv("KESTROVA_MQTT_PASSWORD")) {
    options.mqttAccess.password = password;
  }
  if (cli.isSet(kMqttCaFile)) {
    if (!options.mqtt->tls) return cli.fail("--mqtt-cafile goes with an mqtts:// URL");
    options.mqttAccess.caFile = cli.value(kMqttCaFile);
    // The file is checked while the options are read, so a wrong path ends the start with its
    // reason instead of showing up later as a failed connection.
    if (std::string why; !NamedFile::CheckRegular(options.mqttAccess.caFile, NamedFile::Access::Read, &why)) {
      return cli.fail("cannot read the certificate authority file " + options.mqttAccess.caFile + ": " + why);
    }
  }
  return -1;
}
