// The door's decision: the book's keys and rules, bad CRCs, the lockout
// against guessing; the read loop's gate before the journal and the sinks;
// the verdict in every record.
#include <gtest/gtest.h>

#include <sstream>

#include "DoorPolicy.h"
#include "EventRecord.h"
#include "EventWriter.h"
#include "ReadLoop.h"

namespace {

using namespace std::chrono_literals;
using Time = std::chrono::system_clock::time_point;

// Each constant is a family code, a dash and the serial, with no CRC; KeyFromW1Name() works out
// the CRC that such a key holds.
constexpr const char* kA = "01-0000016b8e22";  // in the book, no rules
constexpr const char* kB = "0c-000000a1b2c3";  // off
constexpr const char* kC = "10-0008019e3b5a";  // not in the book

KeyBook Book() {
  // The indented line under a key is a rule for that key, so "off" applies to kB alone and kA
  // keeps a bare name.
  std::istringstream in(std::string(kA) + " Front door\n" + kB + " Lost\n  off\n");
  KeyBook book;
  std::string error;
  EXPECT_TRUE(book.read(in, "keys.txt", &error)) << error;
  return book;
}

KeyEvent Touch(const char* w1, bool crcOk = true) {
  // The result is dereferenced unchecked, so w1 must be a well-formed name; a malformed one gives
  // an empty result.
  KeyEvent event = *KeyFromW1Name(w1);
  event.port = "COM1";
  event.device = "/dev/pts/7";
  // Only the flag tells of a bad CRC here: the crc byte itself stays the right one for the key.
  event.crcOk = crcOk;
  return event;
}

std::string Said(const AccessVerdict& verdict) {
  // A grant has an empty reason text, which is why the expected strings below read "granted " with
  // a trailing space.
  return std::string(AccessText(verdict.access)) + " " + AccessReasonText(verdict.reason);
}

TEST(DoorPolicy, TheBookDecides) {
  const KeyBook book = Book();
  DoorPolicy policy([&book] { return &book; }, {});
  // One instant serves all the touches. Three of them are denied, short of the five that lock a
  // reader out, so each answer shows its own reason.
  const Time now{};
  EXPECT_EQ(Said(policy.judge(Touch(kA), now)), "granted ");
  EXPECT_EQ(Said(policy.judge(Touch(kB), now)), "denied off");
  EXPECT_EQ(Said(policy.judge(Touch(kC), now)), "denied unknown");
  EXPECT_EQ(Said(policy.judge(Touch(kA, false), now)), "denied bad_crc");  // a clone of a known key
  // With no book at all the policy still answers, and denies even kA as unknown.
  DoorPolicy noBook([] { return nullptr; }, {});
  EXPECT_EQ(Said(noBook.judge(Touch(kA), now)), "denied unknown");
}

TEST(DoorPolicy, FiveDenialsWithinAMinuteLockTheReaderOutForAMinuteSaidOnce) {
  const KeyBook book = Book();
  DoorPolicy policy([&book] { return &book; }, {});
  // The settings are the count of denials, the window they must fall in and the length of the
  // lockout; empty braces give 5, 60 s and 60 s.
  DoorPolicy other([&book] { return &book; }, {3, 10s, 30s});
  const Time t0 = Time{} + 1000h;
  testing::internal::CaptureStderr();
  // Four denials, a grant between them, and the first of them past the window.
  EXPECT_EQ(Said(policy.judge(Touch(kC), t0)), "denied unknown");
  // These fall at 60, 61, 62 and 63 s. By the last of them the denial at t0 is 63 s old and no
  // longer counts, so four stand and the reader stays open.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Said(policy.judge(Touch(kC), t0 + 60s + i * 1s)), "denied unknown");
  // A grant neither counts nor clears the count: the denials at 60 to 63 s still stand when the
  // next one comes at 65 s.
  EXPECT_EQ(Said(policy.judge(Touch(kA), t0 + 64s)), "granted ");
  // The touch that completes the count keeps its own reason; locked_out is given from the next
  // touch on.
  EXPECT_EQ(Said(policy.judge(Touch(kA, false), t0 + 65s)), "denied bad_crc");  // the fifth within a minute
  EXPECT_EQ(Said(policy.judge(Touch(kA), t0 + 65s)), "denied locked_out");  // from the fifth's instant on
  EXPECT_EQ(Said(policy.judge(Touch(kA), t0 + 66s)), "denied locked_out");
  // A touch denied during the lockout does not prolong it: it began at 65 s and ends at 125 s,
  // whatever came at 124 s.
  EXPECT_EQ(Said(policy.judge(Touch(kC), t0 + 124s)), "denied locked_out");
  EXPECT_EQ(Said(policy.judge(Touch(kA), t0 + 125s)), "granted ");  // a minute after it began
  // Another reader is not locked out by this one.
  KeyEvent elsewhere = Touch(kA);
  // The port stays COM1, so it is the device that tells one reader's count from another's.
  elsewhere.device = "/dev/pts/8";
  // Five denials at one instant are enough, and start this reader's second lockout, which would
  // run to 260 s.
  for (int i = 0; i < 5; ++i) policy.judge(Touch(kC), t0 + 200s);
  EXPECT_EQ(Said(policy.judge(elsewhere, t0 + 200s)), "granted ");
  // A clock set back ends a lockout rather than stretching it.
  EXPECT_EQ(Said(policy.judge(Touch(kA), t0 + 199s)), "granted ");
  // The figures are settable.
  for (int i = 0; i < 3; ++i) other.judge(Touch(kC), t0 + i * 4s);
  // The denials came at 0, 4 and 8 s, so this lockout runs from 8 s to 38 s, and a known key at 10
  // s is refused.
  EXPECT_EQ(Said(other.judge(Touch(kA), t0 + 10s)), "denied locked_out");
  EXPECT_EQ(Said(other.judge(Touch(kA), t0 + 38s)), "granted ");
  // None set: no count of denials locks a reader out, and none is said.
  DoorPolicy none([&book] { return &book; }, DoorPolicy::Settings{0});
  // Six denials would pass the default limit of five; a count of zero turns the lockout off.
  for (int i = 0; i < 6; ++i) none.judge(Touch(kC), t0);
  EXPECT_EQ(Said(none.judge(Touch(kA), t0)), "granted ");
  // The text is compared whole: two lockouts of policy and one of other, each said once however
  // many touches it then refused.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "/dev/pts/7: 5 denied touches within 60 s: every touch is denied for 60 s (locked_out)\n"
            "/dev/pts/7: 5 denied touches within 60 s: every touch is denied for 60 s (locked_out)\n"
            "/dev/pts/7: 3 denied touches within 10 s: every touch is denied for 30 s (locked_out)\n");
}

// A source that gives a few touches and a removal, once.
class OneLook : public KeySource {
 public:
  void start() override {}
  std::vector<KeyEvent> poll() override {
    if (done_) return {};
    // The test's stopRequested reads this flag too, so the loop ends after this one batch.
    done_ = true;
    KeyEvent removal = Touch(kA);
    removal.kind = EventKind::Removal;
    return {Touch(kA), Touch(kC), removal};
  }
  void stop() override {}
  std::string port() const override { return "COM1"; }
  std::string describe() const override { return "COM1"; }
  NextLook next() const override { return {Waitable(), 400ms}; }
  bool done_ = false;
};

// Keeper and sink write to one list, so the list shows their order relative to each other.
struct Heard : EventSink, EventKeeper {
  void keep(KeyEvent& event) override { heard.push_back("kept " + Verdict(event)); }
  void consume(const KeyEvent& event) override { heard.push_back("sink " + Verdict(event)); }
  static std::string Verdict(const KeyEvent& event) {
    // The verdict is added only where the event has one, so an event that was not judged shows as
    // its kind alone.
    return std::string(EventKindText(event.kind)) + (event.access ? " " + Said(*event.access) : "");
  }
  std::vector<std::string> heard;
};

TEST(DoorPolicy, TheGateJudgesEachTouchBeforeItIsKeptOrHandedOn) {
  const KeyBook book = Book();
  DoorPolicy policy([&book] { return &book; }, {});
  struct Recording : EventGate {
    Recording(DoorPolicy& judge, Heard& into) : inner(judge, [] { return Time{}; }), heard(into) {}
    void admit(KeyEvent& event) override {
      // Written before the inner gate judges, so the entry also shows that the event already has
      // its name from the book when it reaches the gate.
      heard.heard.push_back(std::string("gate ") + (event.name ? *event.name : "(no name)"));
      inner.admit(event);
    }
    DoorPolicyGate inner;
    Heard& heard;
  };
  Heard heard;
  Recording gate(policy, heard);
  OneLook source;
  ReadLoopSettings settings;
  // The loop takes its names from the same book the policy judges by.
  settings.book = [&book] { return &book; };
  settings.keeper = &heard;
  settings.gate = &gate;
  // Returns at once, so the 400 ms that OneLook asks for are not spent.
  settings.wait = [](const NextLook&) {};
  settings.stopRequested = [&source] { return source.done_; };
  testing::internal::CaptureStderr();
  ReadLoop(source, {&heard}, settings).run();
  testing::internal::GetCapturedStderr();
  // Each touch goes through gate, keeper and sink before the next one starts. The removal has no
  // gate entry and no verdict, but is kept and handed on.
  EXPECT_EQ(heard.heard, (std::vector<std::string>{"gate Front door", "kept touch granted ", "sink touch granted ",
                                                   "gate (no name)", "kept touch denied unknown",
                                                   "sink touch denied unknown", "kept removal", "sink removal"}));
}

TEST(DoorPolicy, EveryRecordCarriesTheVerdictOnlyWhereThereIsOne) {
  KeyEvent granted = Touch(kA);
  granted.access = AccessVerdict{Access::Granted, AccessReason::None};
  KeyEvent denied = Touch(kC);
  denied.access = AccessVerdict{Access::Denied, AccessReason::LockedOut};
  KeyEvent plain = Touch(kA);
  // An exit has no key; the text writer shows its device in the key's place.
  KeyEvent exit;
  exit.kind = EventKind::Exit;
  exit.port = "COM1";
  exit.device = "/dev/pts/7";
  exit.access = AccessVerdict{Access::Granted, AccessReason::None};

  const auto json = [](const KeyEvent& e) { return EventRecord(e); };
  EXPECT_EQ(json(granted)["access"], "granted");
  // A grant has the reason field with null in it, while an event without a verdict has neither
  // field.
  EXPECT_TRUE(json(granted)["reason"].is_null());
  EXPECT_EQ(json(denied)["access"], "denied");
  EXPECT_EQ(json(denied)["reason"], "locked_out");
  EXPECT_FALSE(json(plain).contains("access"));
  EXPECT_FALSE(json(plain).contains("reason"));
  EXPECT_EQ(json(exit)["event"], "exit");
  // Cutting from the last "access" to the end checks that the two fields close the record, in this
  // order.
  const std::string tail = EventJson(denied).substr(EventJson(denied).rfind(",\"access\""));
  EXPECT_EQ(tail, ",\"access\":\"denied\",\"reason\":\"locked_out\"}");

  const struct {
    EventKind kind;
    const char* text;
  } kinds[] = {{EventKind::Touch, "touch"},          {EventKind::Removal, "removal"},
               {EventKind::Exit, "exit"},            {EventKind::DoorOpen, "door_open"},
               {EventKind::DoorClosed, "door_closed"}, {EventKind::HeldOpen, "held_open"},
               {EventKind::ForcedOpen, "forced_open"}};
  for (const auto& k : kinds) EXPECT_STREQ(EventKindText(k.kind), k.text);
  const struct {
    AccessReason reason;
    const char* text;
  } reasons[] = {{AccessReason::Unknown, "unknown"}, {AccessReason::Off, "off"},
                 {AccessReason::Hours, "hours"},     {AccessReason::NotYet, "not_yet"},
                 {AccessReason::Expired, "expired"}, {AccessReason::BadCrc, "bad_crc"},
                 {AccessReason::LockedOut, "locked_out"}};
  for (const auto& r : reasons) EXPECT_STREQ(AccessReasonText(r.reason), r.text);

  TextWriter text;
  EXPECT_EQ(text.write(granted), "touch   01-0000016b8e22 DS1990  granted\n");
  EXPECT_EQ(text.write(denied), "touch   10-0008019e3b5a DS1920  denied (locked_out)\n");
  EXPECT_EQ(text.write(exit), "exit    /dev/pts/7  granted\n");
  EXPECT_EQ(text.write(plain), "touch   01-0000016b8e22 DS1990\n");
  KeyEvent line = denied;
  // A ready line replaces the writer's own kind, key and type, yet the verdict still follows it.
  line.line = "the window's line";
  EXPECT_EQ(text.write(line), "the window's line  denied (locked_out)\n");

  CsvWriter withDoor(true), without;
  const std::string header = without.header();
  // The last two characters are the line's CR and LF, taken off so the door's columns can go
  // before them.
  EXPECT_EQ(withDoor.header(), header.substr(0, header.size() - 2) + ",access,reason\r\n");
  KeyEvent unjudged = denied;
  unjudged.access.reset();
  EXPECT_EQ(without.write(denied), without.write(unjudged));  // no door columns without the door
  const std::string row = withDoor.write(denied);
  EXPECT_EQ(row.substr(row.size() - 20), ",denied,locked_out\r\n");
  const std::string grantedRow = withDoor.write(granted);
  EXPECT_EQ(grantedRow.substr(grantedRow.size() - 11), ",granted,\r\n");
  const std::string plainRow = withDoor.write(plain);
  // Without a verdict both columns are there but empty, so the row has as many columns as the
  // header.
  EXPECT_EQ(plainRow.substr(plainRow.size() - 4), ",,\r\n");
}

}  // namespace
