#include "Outputs.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "Broker.h"
#include "Diagnostics.h"
#include "DoorWiring.h"
#include "Hook.h"
#include "KeyListChanges.h"
#include "KeyListFollower.h"
#include "MqttSink.h"
#include "ReadLoop.h"
#include "StopSignals.h"
#include "StreamSink.h"

namespace {

// Standard output, then the hook and the broker where asked for; the
// broker sends what waits in the journal too.
struct Sinks {
  Sinks(const ReadOptions& options, const ReaderTopics* topics, Journal* journal, MqttSink::BookSource book,
        std::string previousConfig)
      : out(MakeEventWriter(options.format), options.standardOutput ? stdout : nullptr) {
    list.push_back(&out);
    if (!options.execProgram.empty()) {
      hook = std::make_unique<Hook>(options.execProgram, options.execTimeout, StopSignals::Ready());
      list.push_back(hook.get());
    }
    if (topics != nullptr) {
      mqtt = MakeMqttSink(options, *topics, std::move(book), std::move(previousConfig));
      list.push_back(mqtt.get());
      if (journal != nullptr) {
        std::string error;
        if (auto pending = journal->pendingEvents(&error)) {
          mqtt->sendFrom(std::move(pending));
        } else {
          Diagnostics::Warning("the journal " + journal->file() + " cannot be read for the broker: " + error);
        }
      }
    }
  }

  StreamSink out;
  std::unique_ptr<Hook> hook;
  std::unique_ptr<MqttSink> mqtt;  // last made, first gone: "offline" goes out at the end
  std::vector<EventSink*> list;
};

// Events that never reached the broker: kept in the journal for the next
// start, or lost (said, and the exit is 1). Refused ones are said as such:
// with the journal they wait there.
int SayUnsent(Sinks& sinks, Journal* journal, int exit) {
  if (!sinks.mqtt) return exit;
  const MqttPublisher::Left left = sinks.mqtt->finish();
  if (left.refused > 0) Diagnostics::Warning(std::to_string(left.refused) + " events were refused by the broker");
  std::size_t lost = left.lost;
  if (journal != nullptr) {
    if (const long long waiting = journal->waiting(); waiting > 0) {
      // A journal deleted, replaced or set aside keeps nothing for the
      // next start: what waited there is lost with it.
      std::string why;
      if (journal->setAside() || !journal->stillThere(&why)) {
        lost += static_cast<std::size_t>(waiting);
      } else {
        Diagnostics::Info(std::to_string(waiting) + " events wait in the journal for the broker");
      }
    }
  }
  if (lost == 0) return exit;
  Diagnostics::Error(std::to_string(lost) +
                     (journal != nullptr ? " events were not kept and not sent to the broker"
                                         : " events were not sent to the broker"));
  return exit == 0 ? 1 : exit;
}

// The site's key list from --keys-topic, its copy beside the journal unless
// a folder was given, and each change it makes recorded in the journal.
std::unique_ptr<KeyListFollower> FollowKeyList(const ReadOptions& options, Journal* journal) {
  KeyListFollower::Setup setup;
  setup.name = "the key list on " + options.keysTopic;
  setup.secret = options.keysSecret;
  setup.copyFile = options.keysCopy;
  if (setup.copyFile.empty() && journal != nullptr) setup.copyFile = journal->file() + ".keys";
  if (setup.copyFile.empty()) {
    Diagnostics::Warning(setup.name + " is kept nowhere (no --journal, no --keys-copy): after a restart with the "
                         "broker away no key is known");
  }
  if (journal != nullptr) {
    setup.applied = [file = journal->file(), topic = options.keysTopic](const KeyListFollower::Change& change) {
      std::string error;
      if (!RecordKeyListChange(file, topic, change, std::chrono::system_clock::now(), &error)) {
        Diagnostics::Warning("the journal " + file + " cannot record the key list put in force: " + error);
      }
    };
  }
  auto follower = std::make_unique<KeyListFollower>(std::move(setup));
  follower->loadCopy();
  return follower;
}

}  // namespace

int ReadIntoOutputs(KeySource& source, const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  // The site's key list, where one is followed (below): it outlives the
  // sinks (the publisher's thread hands it what it hears) and the door.
  std::unique_ptr<KeyListFollower> list;
  KeyListFollower* siteList = nullptr;
  // The door first: its lock is driven locked before anything is read, and
  // a lock that cannot be had stops the start. It judges by the book in
  // force: the file's, or the site's key list once that is followed.
  int doorExit = 0;
  const auto bookInForce = [book, &siteList]() -> const KeyBook* {
    return siteList ? siteList->current() : book ? book->current() : nullptr;
  };
  std::unique_ptr<ReadDoor> door = StartDoor(options, bookInForce, book, source.port(), &doorExit);
  if (doorExit != 0) return doorExit;
  std::optional<ReaderTopics> topics;
  std::string previousConfig;  // the device config an earlier run left on the broker
  RunLock pairLock;            // this node and reader, held while reading
  if (options.mqtt) {
    std::string error;
    topics = TopicsFor(options, &error);
    if (!topics) {
      Diagnostics::Error(error);
      return 2;
    }
    if (const int taken = CheckPairFree(options, *topics, &pairLock, &previousConfig); taken != 0) return taken;
  }
  if (!options.keysTopic.empty() && topics) list = FollowKeyList(options, journal);
  KeyListFollower* site = list.get();
  siteList = site;
  const auto currentBook = [book, site]() -> const KeyBook* {
    return site ? site->current() : book ? book->current() : nullptr;
  };
  // The broker's sink takes the book as a reading it may keep, looked at
  // with no stat: the read loop looks at the file before every event.
  const auto sharedBook = [book, site]() -> std::shared_ptr<const KeyBook> {
    return site ? site->shared() : book ? book->shared() : nullptr;
  };
  Sinks sinks(options, topics ? &*topics : nullptr, journal, sharedBook, std::move(previousConfig));
  if (site) {
    sinks.mqtt->listen(options.keysTopic, [site](const MqttClient::Message& message) { site->hear(message.payload); });
  }
  if (door && sinks.mqtt) door->tellStatus([mqtt = sinks.mqtt.get()](DoorStatus s) { mqtt->doorChanged(s); });
  ReadLoopSettings settings;
  settings.count = options.count;
  settings.hold = options.hold;
  settings.families = options.families;
  settings.book = currentBook;
  settings.reconnect = options.reconnect;
  // Standard output that can no longer be written ends reading, as it ends
  // any filter: `kestrova-read | head -1` stops after one line.
  settings.stopRequested = [&sinks] { return StopSignals::Requested() || sinks.out.error() != 0; };
  // A change of the book's file wakes the wait too, so that the broker
  // follows it with no key touched; with nothing to watch (Windows watches
  // no file yet), none is no wake.
  const Waitable bookChange =
      site ? site->changed() : book && book->changeFd() >= 0 ? Waitable(book->changeFd()) : Waitable();
  // The door's inputs wake it as well (none without them).
  const Waitable doorEvents = door ? door->eventsReady() : Waitable();
  settings.wait = [bookChange, doorEvents](const NextLook& next) {
    if (StopSignals::Requested()) return;
    WaitForAny({StopSignals::Ready(), next.ready, bookChange, doorEvents}, next.within);
  };
  if (door) settings.doorEvents = [&door] { return door->takeEvents(); };
  if (site) {
    settings.bookChanged = [site] { return site->follow(); };
  } else if (book) {
    settings.bookChanged = [book] { return book->follow(); };
  }
  settings.keeper = journal;
  // Every touch is judged, and the lock driven, before it is kept or handed
  // to any sink.
  settings.gate = door.get();
  const int read = ReadLoop(source, sinks.list, settings).run();
  if (door) door->stop();
  const int exit = SayUnsent(sinks, journal, read);
  if (const int error = sinks.out.error(); error != 0) {
    // A stop that came while standard output was blocked is a stop.
    if (error == EINTR && StopSignals::Requested()) return exit;
    // A reader that went away needs no message; anything else does.
    if (error != EPIPE) Diagnostics::Error(std::string("cannot write the events: ") + std::strerror(error));
    return 1;
  }
  return exit;
}
