// The hook runs real programs: shell scripts the test writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "EventRecord.h"
#include "Hook.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrova-hook.XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0700);
    return path;
  }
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

TEST_F(HookTest, ASlowHookNeverHoldsUpReadingAndRunsInOrder) {
  const std::string hook = Script("slow", "sleep 0.2; echo \"$KESTROVA_NUMBER\" >> \"$0.log\"");
  {
    Hook runner(hook, 5s);
    const auto start = Clock::now();
    for (int n = 1; n <= 5; ++n) runner.consume(Event(n));
    EXPECT_LT(Clock::now() - start, 100ms);
  }  // waits for the queued runs
  EXPECT_EQ(read("slow.log"), "1\n2\n3\n4\n5\n");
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

}  // namespace
