// The read loop between a scripted source and a recording sink: what each
// sink hears, in order, for holds, names, a source that goes and comes
// back, a stop and a count. The clock and the waits are the test's own.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "Diagnostics.h"
#include "ReadLoop.h"
#include "ReaderError.h"

namespace {

using namespace std::chrono_literals;

// What the source does at each look: a listing of keys by w1 name ("-"
// before a name is a removal), "lost", "away" and "back" (a server it keeps
// polling), or on Start "fails".
using Script = std::deque<std::vector<std::string>>;

// Both scripts advance one entry per call, so a row reads as a timeline. They are copied in, which
// leaves the table's row intact. An empty list of starts means starting succeeds, and an empty
// list of polls gives looks with no events.
class ScriptedSource : public KeySource {
 public:
  ScriptedSource(Script starts, Script polls) : starts_(std::move(starts)), polls_(std::move(polls)) {}

  void start() override {
    const bool fails = !starts_.empty() && starts_.front() == std::vector<std::string>{"fails"};
    // Popped before the throw, so a retry meets the next entry. With {{}, {"fails"}, {"fails"},
    // {}} the first start works, two retries fail and the third succeeds; left in place, "fails"
    // would never clear.
    if (!starts_.empty()) starts_.pop_front();
    if (fails) throw ReaderError("cannot open", "No such file or directory");
  }
  std::vector<KeyEvent> poll() override {
    if (polls_.empty()) return {};
    // A copy, because pop_front destroys the element that a reference would still point at.
    const auto step = polls_.front();
    polls_.pop_front();
    // The step is already consumed here, so after a restart reading goes on with what follows:
    // {{a}, {"lost"}, {b}} still delivers b.
    if (step == std::vector<std::string>{"lost"}) throw ReaderLost("lost", "gone");
    std::vector<KeyEvent> events;
    for (const std::string& name : step) {
      // These words change only what away() answers and yield no event. The rest of the step is
      // still read, so {"back", b} both ends the absence and touches b in one look.
      if (name == "away" || name == "back") {
        away_ = name == "away";
        continue;
      }
      const bool removal = name[0] == '-';
      // The optional is dereferenced unchecked, so a script may hold only names that KeyFromW1Name
      // can parse, after the leading "-" is cut off.
      KeyEvent event = *KeyFromW1Name(removal ? name.substr(1) : name);
      event.kind = removal ? EventKind::Removal : EventKind::Touch;
      events.push_back(event);
    }
    return events;
  }
  void stop() override {}
  std::string port() const override { return "COM1"; }
  std::string describe() const override { return "COM1 on a script"; }
  NextLook next() const override { return {Waitable(), 400ms}; }
  bool away() const override { return away_; }
  // True as soon as the last step is taken, before the loop has handed on its events. That is why
  // a script may end in a key or a removal and still have it heard.
  bool scriptDone() const { return polls_.empty(); }

 private:
  Script starts_;
  Script polls_;
  // Keeps its value between looks: in {"away"}, {}, {"back", b} the empty look is still away, and
  // the sinks hear "lost" once.
  bool away_ = false;
};

class RecordingSink : public EventSink {
 public:
  void consume(const KeyEvent& event) override {
    // A touch of kA under the table's book reads "touch 01-0000016b8e22 Front door"; an event
    // without a name ends after the key, with no trailing space.
    heard.push_back((event.kind == EventKind::Touch ? "touch " : "removal ") + W1Name(event) +
                    (event.name ? " " + *event.name : ""));
  }
  void sourceChanged(SourceState state) override {
    // Indexed by the enumerator's value, so this order must follow SourceState's.
    const char* names[] = {"online", "lost", "offline"};
    heard.push_back(names[static_cast<int>(state)]);
  }
  void bookChanged() override { heard.push_back("book"); }
  std::vector<std::string> heard;
};

constexpr const char* kA = "01-0000016b8e22";
constexpr const char* kB = "0c-000000a1b2c3";
const std::string kChip = "81-0000817e0100";  // a DS9490R's own ID chip

struct Case {
  const char* what;
  Script starts;
  Script polls;
  // 0 sets no limit. With 1, the run ends after a's touch although b came in the same look.
  long count;
  // Looks are 400 ms apart. Under a 500 ms hold, a key seen at 0, 400 and 800 ms is one touch, so
  // the hold runs from the last sighting, not the first. Seen at 0 and 800 ms only, the gap
  // outlasts the hold and it touches twice.
  std::chrono::milliseconds hold;
  // 0s means no retry: a failed start or a loss then ends the run with exit 1.
  std::chrono::seconds reconnect;
  int exit;
  std::vector<std::string> heard;
  // Left empty, the adapter's own chip is dropped and other keys pass. Naming families replaces
  // that rule: {0x81, 0x0C} lets the chip through and drops a, whose family is 0x01.
  std::set<std::uint8_t> families = {};
};

TEST(ReadLoop, SinksHearWhatTheSourceSaw) {
  const std::string a = kA, b = kB;
  const Case cases[] = {
      {"every look's events, in order, then offline", {}, {{a, b}, {}, {"-" + a}}, 0, 0ms, 0s, 0,
       {"online", "touch " + a + " Front door", "touch " + b, "removal " + a + " Front door", "offline"}},
      {"a resting key is one touch; a removal always counts", {}, {{a}, {a}, {a}, {"-" + a}, {a}}, 0, 500ms, 0s, 0,
       {"online", "touch " + a + " Front door", "removal " + a + " Front door", "touch " + a + " Front door",
        "offline"}},
      {"a key taken away and back within the hold touches again", {}, {{a}, {"-" + a}, {a}}, 0, 5000ms, 0s, 0,
       {"online", "touch " + a + " Front door", "removal " + a + " Front door", "touch " + a + " Front door",
        "offline"}},
      {"a key resting past the hold touches again", {}, {{a}, {}, {a}}, 0, 500ms, 0s, 0,
       {"online", "touch " + a + " Front door", "touch " + a + " Front door", "offline"}},
      {"the count ends it, mid-look", {}, {{a, b}, {a}}, 1, 0ms, 0s, 0,
       {"online", "touch " + a + " Front door", "offline"}},
      {"a source that cannot start ends it", {{"fails"}}, {{a}}, 0, 0ms, 0s, 1, {}},
      {"a lost source ends it", {}, {{a}, {"lost"}, {b}}, 0, 0ms, 0s, 1,
       {"online", "touch " + a + " Front door", "offline"}},
      {"with reconnect, a lost source is lost until it starts again", {{}, {"fails"}, {"fails"}, {}},
       {{a}, {"lost"}, {b}}, 0, 0ms, 2s, 0,
       {"online", "touch " + a + " Front door", "lost", "online", "touch " + b, "offline"}},
      {"a server away is lost until it answers, and reading goes on", {}, {{a}, {"away"}, {}, {"back", b}}, 0, 0ms,
       0s, 0, {"online", "touch " + a + " Front door", "lost", "online", "touch " + b, "offline"}},
      {"the adapter's own chip is no key", {}, {{kChip, a}, {"-" + kChip}}, 0, 0ms, 0s, 0,
       {"online", "touch " + a + " Front door", "offline"}},
      {"only the families asked for count", {}, {{kChip, a, b}, {"-" + b}}, 0, 0ms, 0s, 0,
       {"online", "touch " + kChip, "touch " + b, "removal " + b, "offline"}, {0x81, 0x0C}},
      {"with reconnect, a source away at the start is lost first", {{"fails"}, {}}, {{b}}, 0, 0ms, 1s, 0,
       {"lost", "online", "touch " + b, "offline"}},
  };
  std::istringstream bookText(std::string(kA) + " Front door\n");
  KeyBook book;
  std::string error;
  ASSERT_TRUE(book.read(bookText, "keys.txt", &error)) << error;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedSource source(c.starts, c.polls);
    RecordingSink first;
    RecordingSink second;
    // Moves only when the loop waits, which makes the hold times exact and independent of the
    // machine's speed.
    HoldWindow::Clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    ReadLoopSettings settings;
    settings.count = c.count;
    settings.hold = c.hold;
    settings.book = [&book] { return &book; };
    settings.reconnect = c.reconnect;
    settings.families = c.families;
    settings.now = [&now] { return now; };
    settings.wait = [&](const NextLook& next) {
      // The time is dereferenced unchecked, so whatever the loop waits for in these rows must
      // carry one, retries included.
      waits.push_back(*next.within);
      now += *next.within;
    };
    // Stops once the script is played out and the source reads again.
    settings.stopRequested = [&source] { return source.scriptDone(); };
    // Only one stderr capture can be open at a time, so it is closed again within the same pass.
    testing::internal::CaptureStderr();
    const int exit = ReadLoop(source, {&first, &second}, settings).run();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, c.exit);
    EXPECT_EQ(first.heard, c.heard);
    EXPECT_EQ(second.heard, first.heard);
    for (const auto wait : waits) EXPECT_TRUE(wait == 400ms || wait == c.reconnect) << wait.count();
  }
}

TEST(ReadLoop, SaysWhatHappensOnceAndTheReadersOwnTextsAsTheyAre) {
  Diagnostics::SetProgram("kestrova-read");
  ScriptedSource source({{}, {"fails"}, {"fails"}, {}}, {{"lost"}, {}});
  RecordingSink sink;
  ReadLoopSettings settings;
  settings.reconnect = 5s;
  // Returns at once, so the 5 s retries cost the test no time.
  settings.wait = [](const NextLook&) {};
  settings.stopRequested = [&source] { return source.scriptDone(); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReadLoop(source, {&sink}, settings).run(), 0);
  // The two failed retries add no line of their own, and the source's "lost: gone" carries no
  // program prefix.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kestrova-read: COM1 on a script\n"
            "lost: gone\n"
            "kestrova-read: trying again every 5 s\n"
            "kestrova-read: back: COM1 on a script\n");
  // The program name is shared by the whole process, so it is cleared for the tests that follow.
  Diagnostics::SetProgram("");
}

TEST(ReadLoop, ABookThatChangesNamesTheNextEvent) {
  KeyBook before, after;
  std::string error;
  std::istringstream one(std::string(kA) + " Old\n"), two(std::string(kA) + " New\n");
  ASSERT_TRUE(before.read(one, "k", &error) && after.read(two, "k", &error));
  // The same key twice with the hold left at its default: the second touch must come through for
  // the new name to be seen.
  ScriptedSource source({}, {{kA}, {kA}, {}});
  RecordingSink sink;
  const KeyBook* current = &before;
  ReadLoopSettings settings;
  settings.book = [&current] { return current; };
  // The book is swapped between the first and second look, so a loop that fetched it once at the
  // start would say "Old" twice.
  settings.wait = [&](const NextLook&) { current = &after; };
  settings.stopRequested = [&source] { return source.scriptDone(); };
  testing::internal::CaptureStderr();
  ReadLoop(source, {&sink}, settings).run();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"online", std::string("touch ") + kA + " Old",
                                                  std::string("touch ") + kA + " New", "offline"}));
}

// A book read again while nothing is touched reaches the sinks after the
// wait that saw it (its file's watch woke it), before any further event.
TEST(ReadLoop, ABookReadAgainReachesTheSinksWithNoEvent) {
  ScriptedSource source({}, {{}, {}, {kA}, {}});
  RecordingSink sink;
  int waits = 0;
  ReadLoopSettings settings;
  settings.wait = [&](const NextLook&) { ++waits; };
  // True after the first wait only, so "book" is expected once, ahead of the key in the third
  // look.
  settings.bookChanged = [&] { return waits == 1; };
  settings.stopRequested = [&source] { return source.scriptDone(); };
  testing::internal::CaptureStderr();
  ReadLoop(source, {&sink}, settings).run();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(sink.heard, (std::vector<std::string>{"online", "book", std::string("touch ") + kA, "offline"}));
}

// The door's own events, taken after a wait, are kept and reach the sinks
// in order with their ids, past the hold window and the family filter
// that would drop them, while a held key is still one touch.
TEST(ReadLoop, TheDoorsEventsAreKeptAndHandedOnPastTheHoldAndTheFamilies) {
  ScriptedSource source({}, {{kA}, {kA}, {kA}, {}});
  // Records bare kinds, since RecordingSink would write a door event as "removal".
  struct Kinds : EventSink {
    void consume(const KeyEvent& event) override { heard.push_back(static_cast<int>(event.kind)); }
    std::vector<int> heard;
  } sink;
  struct Keeper : EventKeeper {
    // The id is written into the caller's event, and the counter doubles as the number of events
    // kept.
    void keep(KeyEvent& event) override { event.keptAs = ++kept; }
    std::int64_t kept = 0;
  } keeper;
  int waits = 0;
  ReadLoopSettings settings;
  settings.hold = 10s;
  settings.families = {0x01};
  settings.keeper = &keeper;
  settings.wait = [&](const NextLook&) { ++waits; };
  settings.doorEvents = [&] {
    std::vector<KeyEvent> events;
    // Two waits give an opening and a closing each; later waits give nothing.
    if (waits == 1 || waits == 2) {
      for (const EventKind kind : {EventKind::DoorOpen, EventKind::DoorClosed}) {
        KeyEvent event;
        event.kind = kind;
        events.push_back(event);
      }
    }
    return events;
  };
  settings.stopRequested = [&source] { return source.scriptDone(); };
  testing::internal::CaptureStderr();
  ReadLoop(source, {&sink}, settings).run();
  testing::internal::GetCapturedStderr();
  const int touch = static_cast<int>(EventKind::Touch);
  const int open = static_cast<int>(EventKind::DoorOpen);
  const int closed = static_cast<int>(EventKind::DoorClosed);
  EXPECT_EQ(sink.heard, (std::vector<int>{touch, open, closed, open, closed}));
  // One touch and four door events. The two repeated sightings of the held key are dropped before
  // they reach the keeper.
  EXPECT_EQ(keeper.kept, 5);
}

}  // namespace
