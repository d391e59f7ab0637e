#include "Outputs.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "Broker.h"
#include "Diagnostics.h"
#include "DoorWiring.h"
#include "Hook.h"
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

}  // namespace

int ReadIntoOutputs(KeySource& source, const ReadOptions& options, KeyBookFile* book, Journal* journal) {
  // The door first: its lock is driven locked before anything is read, and
  // a lock that cannot be had stops the start.
  int doorExit = 0;
  std::unique_ptr<ReadDoor> door = StartDoor(options, book, source.port(), &doorExit);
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
  const auto currentBook = [book]() -> const KeyBook* { return book ? book->current() : nullptr; };
  // The broker's sink takes the book as a reading it may keep, looked at
  // with no stat: the read loop looks at the file before every event.
  const auto sharedBook = [book]() -> std::shared_ptr<const KeyBook> { return book ? book->shared() : nullptr; };
  Sinks sinks(options, topics ? &*topics : nullptr, journal, sharedBook, std::move(previousConfig));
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
  const Waitable bookChange = book && book->changeFd() >= 0 ? Waitable(book->changeFd()) : Waitable();
  // The door's inputs wake it as well (none without them).
  const Waitable doorEvents = door ? door->eventsReady() : Waitable();
  settings.wait = [bookChange, doorEvents](const NextLook& next) {
    if (StopSignals::Requested()) return;
    WaitForAny({StopSignals::Ready(), next.ready, bookChange, doorEvents}, next.within);
  };
  if (door) settings.doorEvents = [&door] { return door->takeEvents(); };
  if (book) settings.bookChanged = [book] { return book->follow(); };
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
