// The hook runs real programs: shell scripts the test writes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "EventRecord.h"
#include "Hook.h"
#include "HookProcess.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-hook.XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }
  // A FIFO the hooks wait on with `read _ < "$0.go"`: each run goes on once
  // the test lets one through. The test holds both ends, so letting runs
  // through never waits for a hook, and a hook waits for nothing else.
  struct Gate {
    int fd = -1;
    Gate(const std::string& path) {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Gate() { ::close(fd); }
    void letThrough(int runs) {
      const std::string lines(static_cast<std::size_t>(runs), '\n');
      EXPECT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
  };
  // A FIFO a hook writes to when it starts: the test waits on it (30 s at
  // the most) to know that the hook runs.
  struct Signal {
    int fd = -1;
    Signal(const std::string& path) {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
      fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Signal() { ::close(fd); }
    bool await() {
      pollfd pfd{fd, POLLIN, 0};
      return ::poll(&pfd, 1, 30000) > 0;
    }
  };

  std::string read(const std::string& name) {
    std::ifstream in(dir + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static KeyEvent Event(int number, std::optional<std::string> name = std::nullopt) {
    auto event = *KeyFromW1Name("01-0000016B8E22");
    event.port = "COM1";
    event.device = "/dev/pts/7";
    event.number = number;
    event.name = std::move(name);
    return event;
  }

  std::string dir;
};

TEST_F(HookTest, GetsTheRecordOnStdinAndTheFieldsInItsEnvironment) {
  setenv("KESTROVA_MQTT_PASSWORD", "secret", 1);
  const std::string name = "Ключ \"A\", $(touch pwned); `id` 'q' * ;\n|";
  {
    Hook hook(Script("hook", "cat > \"$0.in\"; env > \"$0.env\""), 5s);
    hook.consume(Event(7, name));
  }
  unsetenv("KESTROVA_MQTT_PASSWORD");
  EXPECT_EQ(read("hook.in"), EventJson(Event(7, name)) + "\n");
  const std::string env = read("hook.env");
  EXPECT_NE(env.find("KESTROVA_NAME=" + name + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("KESTROVA_W1=01-0000016b8e22\n"), std::string::npos);
  EXPECT_NE(env.find("KESTROVA_NUMBER=7\n"), std::string::npos);
  EXPECT_NE(env.find("KESTROVA_CRC_OK=true\n"), std::string::npos);
  EXPECT_NE(env.find("KESTROVA_LINE=\n"), std::string::npos);  // null: empty
  EXPECT_EQ(env.find("secret"), std::string::npos);
  struct stat st {};
  EXPECT_NE(stat((dir + "/pwned").c_str(), &st), 0);
}

// The door's verdict in KESTROVA_ACCESS and KESTROVA_REASON (empty when
// granted), and neither for an event no door judged.
TEST_F(HookTest, GetsTheDoorsVerdictWhereThereIsOne) {
  KeyEvent granted = Event(1);
  granted.access = AccessVerdict{Access::Granted, AccessReason::None};
  KeyEvent denied = Event(2);
  denied.access = AccessVerdict{Access::Denied, AccessReason::NotYet};
  KeyEvent forced = Event(3);
  forced.kind = EventKind::ForcedOpen;
  {
    Hook hook(Script("hook", "env | grep -E '^KESTROVA_(NUMBER|EVENT|ACCESS|REASON)=' | sort >> \"$0.env\""), 5s);
    for (const KeyEvent& event : {granted, denied, Event(4), forced}) hook.consume(event);
  }
  EXPECT_EQ(read("hook.env"),
            "KESTROVA_ACCESS=granted\nKESTROVA_EVENT=touch\nKESTROVA_NUMBER=1\nKESTROVA_REASON=\n"
            "KESTROVA_ACCESS=denied\nKESTROVA_EVENT=touch\nKESTROVA_NUMBER=2\nKESTROVA_REASON=not_yet\n"
            "KESTROVA_EVENT=touch\nKESTROVA_NUMBER=4\n"
            "KESTROVA_EVENT=forced_open\nKESTROVA_NUMBER=3\n");
}

// A name far past what an environment string may hold (the key book takes a
// megabyte) runs the hook all the same: cut there, between characters and
// with a mark, and whole in the record on standard input.
TEST_F(HookTest, ANameTooLongForTheEnvironmentIsCutThereAndWholeOnStdin) {
  std::string name = "x";
  while (name.size() < 200000) name += "Ключ";
  {
    Hook hook(Script("hook", "cat > \"$0.in\"; printf %s \"$KESTROVA_NAME\" > \"$0.name\""), 5s);
    hook.consume(Event(1, name));
  }
  EXPECT_EQ(read("hook.in"), EventJson(Event(1, name)) + "\n");
  const std::string cut = read("hook.name");
  ASSERT_GT(cut.size(), 4000u);
  EXPECT_LE(cut.size(), 4096u + 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xe2\x80\xa6");
  EXPECT_EQ(name.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "the start of the name, whole characters";
}

// Each run waits until the test opens the gate: were consume() to wait for
// a run, the test would never get there.
TEST_F(HookTest, ASlowHookNeverHoldsUpReadingAndRunsInOrder) {
  const std::string hook = Script("slow", "read _ < \"$0.go\"; echo \"$KESTROVA_NUMBER\" >> \"$0.log\"");
  Gate gate(hook + ".go");
  {
    Hook runner(hook, 30s);
    for (int n = 1; n <= 5; ++n) runner.consume(Event(n));
    gate.letThrough(5);
  }  // waits for the queued runs
  EXPECT_EQ(read("slow.log"), "1\n2\n3\n4\n5\n");
}

// What a hook prints is a message, not an event: standard output stays the
// events' own.
TEST_F(HookTest, WhatAHookPrintsGoesToStandardError) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  {
    Hook runner(Script("chatty", "printf partial"), 5s);
    runner.consume(Event(1));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "partial");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A stop while a hook hangs and five runs wait: the five never start and
// are counted in one line, the hung one is killed after the grace, not at
// its half-minute time-out.
TEST_F(HookTest, AStopDropsTheRunsNotStartedAndEndsTheRunningOne) {
  int stop[2];
  ASSERT_EQ(::pipe(stop), 0);
  const std::string hook = Script("hung", "echo \"$KESTROVA_NUMBER\" >> \"$0.log\"; echo > \"$0.began\"; sleep 30");
  Signal began(hook + ".began");
  testing::internal::CaptureStderr();
  {
    Hook runner(hook, 30s, Waitable(stop[0]));
    for (int n = 1; n <= 6; ++n) runner.consume(Event(n));
    EXPECT_TRUE(began.await());
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  ::close(stop[0]);
  ::close(stop[1]);
  EXPECT_EQ(read("hung.log"), "1\n");
  EXPECT_EQ(said,
            "the hook " + hook + " still ran at the stop and was killed\n"
            "stopping: 5 hook run(s) not started were dropped\n");
}

// A hook far behind: said once when its queue fills, counted once it drains.
TEST_F(HookTest, AFullQueueIsSaidOnceAndCountedWhenItDrains) {
  const std::string hook = Script("gate", "read _ < \"$0.go\"");
  Gate gate(hook + ".go");
  testing::internal::CaptureStderr();
  {
    Hook runner(hook, 30s);
    runner.setQueueLimit(10);
    for (int n = 0; n < 30; ++n) runner.consume(Event(1));
    gate.letThrough(30);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  // The first run may have left the queue before it filled: 19 or 20 dropped.
  const std::string full = "the hook falls behind: its queue is full (10 events), the oldest are dropped\n";
  ASSERT_EQ(said.find(full), 0u) << said;
  const std::string counted = said.substr(full.size());
  EXPECT_TRUE(counted == "19 event(s) were dropped from the hook's full queue\n" ||
              counted == "20 event(s) were dropped from the hook's full queue\n")
      << said;
}

// Each time the queue drains, the count starts again from nothing.
TEST_F(HookTest, EachDrainCountsOnlyItsOwnDrops) {
  const std::string hook = Script("gate", "echo x >> \"$0.log\"; read _ < \"$0.go\"");
  Gate gate(hook + ".go");
  // Waits until `runs` runs have begun (30 s at the most).
  const auto begun = [this](std::size_t runs) {
    const auto deadline = Clock::now() + 30s;
    while (read("gate.log").size() < 2 * runs && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return read("gate.log").size() == 2 * runs;
  };
  testing::internal::CaptureStderr();
  {
    Hook runner(hook, 30s);
    runner.setQueueLimit(10);
    runner.consume(Event(1));
    ASSERT_TRUE(begun(1));
    for (int n = 0; n < 29; ++n) runner.consume(Event(1));  // 10 wait, 19 dropped
    gate.letThrough(11);
    ASSERT_TRUE(begun(11));  // the last one taken: the queue drained and was counted
    runner.consume(Event(1));
    ASSERT_TRUE(begun(12));
    for (int n = 0; n < 12; ++n) runner.consume(Event(1));  // 10 wait, 2 dropped
    gate.letThrough(11);
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const auto lineSaid = [&said](const std::string& line) {
    return said.find("\n" + line + "\n") != std::string::npos;
  };
  EXPECT_TRUE(lineSaid("19 event(s) were dropped from the hook's full queue")) << said;
  EXPECT_TRUE(lineSaid("2 event(s) were dropped from the hook's full queue")) << said;
}

TEST_F(HookTest, HungAndFailingHooksAreReportedAndTheNextRunGoesAhead) {
  const std::string hook = Script(
      "mixed", "case $KESTROVA_NUMBER in 1) sleep 30;; 2) exit 3;; 3) kill -9 $$;; esac; echo ok >> \"$0.log\"");
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  {
    Hook runner(hook, 300ms);
    for (int n = 1; n <= 4; ++n) runner.consume(Event(n));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_NE(said.find("the hook " + hook + " ran longer than 0.3 s and was killed"), std::string::npos) << said;
  EXPECT_NE(said.find("the hook " + hook + " failed with exit code 3"), std::string::npos) << said;
  EXPECT_NE(said.find("the hook " + hook + " was ended by signal 9"), std::string::npos) << said;
  EXPECT_EQ(read("mixed.log"), "ok\n");
}

// The record is larger than a pipe holds and the hook closes its input
// unread, so writing it always meets a closed pipe. The test process keeps
// SIGPIPE's default action, which would end it.
TEST_F(HookTest, AHookThatClosesItsInputUnreadEndsNothingButItself) {
  const std::string hook = Script("deaf", "exec 0<&-; echo \"$KESTROVA_NUMBER\" >> \"$0.log\"");
  {
    Hook runner(hook, 5s);
    runner.consume(Event(1, std::string(100000, 'x')));
    runner.consume(Event(2));
  }
  EXPECT_EQ(read("deaf.log"), "1\n2\n");
}

// A hook that never reads, and a record it would have to: the time-out
// still ends it.
TEST_F(HookTest, AHookThatNeverReadsALargeRecordIsStillKilledInTime) {
  const std::string hook = Script("stuck", "sleep 30");
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  {
    Hook runner(hook, 300ms);
    runner.consume(Event(1, std::string(100000, 'x')));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_NE(said.find("the hook " + hook + " ran longer than 0.3 s and was killed"), std::string::npos) << said;
}

TEST_F(HookTest, AMissingProgramIsSaid) {
  testing::internal::CaptureStderr();
  {
    Hook runner(dir + "/none", 1s);
    runner.consume(Event(1));
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot run the hook " + dir + "/none: No such file"),
            std::string::npos);
}

// A run killed is waited for: no zombie stays behind, however soon after
// the kill its end comes, and one that ended is said as it ended.
TEST_F(HookTest, AKilledRunIsWaitedForAndAnEndIsSaidAsItCame) {
  HookProcess::PrepareThread();
  const std::pair<const char*, const char*> ends[] = {
      {"exit 0", ""}, {"exit 3", "failed with exit code 3"}, {"kill -TERM $$", "was ended by signal 15"}};
  for (const auto& [body, said] : ends) {
    SCOPED_TRACE(body);
    HookProcess run;
    std::string why;
    ASSERT_TRUE(run.start(Script("ends", body), {}, &why)) << why;
    std::string failure = "not yet";
    const auto deadline = Clock::now() + 30s;
    while (!run.ended(&failure) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(failure, said);
  }
  for (int i = 0; i < 20; ++i) {
    HookProcess run;
    std::string why;
    ASSERT_TRUE(run.start(Script("sleeps", "exec sleep 30"), {}, &why)) << why;
    run.kill();
    int status = 0;
    errno = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "a child is left";
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
