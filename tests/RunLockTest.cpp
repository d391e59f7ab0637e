// The lock one process holds for a name while it runs: a second holder of
// the same user is refused with the file named, and the name is free again
// once the first lets go; another user can neither hold, make nor swap it,
// and a folder or file that is not safely ours is refused with what to do.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "RunLock.h"
#include "TestSystem.h"

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kDaemon = 1;  // a second user beside nobody

// The folder systemd would hand the unit, for the length of a test.
class RunLockFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = TestSystem::MakeFolder();
    ASSERT_FALSE(folder_.empty());
    ::setenv("RUNTIME_DIRECTORY", folder_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("RUNTIME_DIRECTORY");
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
};

// What FN returns (0-255) in a child process that runs as UID.
int AsUser(uid_t uid, const std::function<int()>& fn) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(99);
    _exit(fn());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(RunLockFolder, OneHolderAtATimeInTheUnitsFolder) {
  std::string why;
  auto first = std::make_unique<RunLock>();
  ASSERT_EQ(first->take("kestrova-read.door.tty.lock", &why), RunLockOutcome::Taken) << why;
  EXPECT_EQ(first->file(), folder_ + "/kestrova-read.door.tty.lock");
  EXPECT_TRUE(why.empty()) << why;
  struct stat st {};
  ASSERT_EQ(::stat(first->file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RunLock second;
  EXPECT_EQ(second.take("kestrova-read.door.tty.lock", &why), RunLockOutcome::Busy);
  EXPECT_EQ(why, folder_ + "/kestrova-read.door.tty.lock is in use by another program of this user");
  RunLock other;
  EXPECT_EQ(other.take("kestrova-read.door.hall.lock", &why), RunLockOutcome::Taken) << why;

  first.reset();
  EXPECT_EQ(second.take("kestrova-read.door.tty.lock", &why), RunLockOutcome::Taken) << why;
}

// One rule, whatever else the environment says: the unit's folder, else
// root's own under /run, else the user's runtime folder, else /tmp by id.
TEST_F(RunLockFolder, OneFolderByOneRule) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(RunLock::Folder(), folder_);
  ::setenv("RUNTIME_DIRECTORY", (folder_ + ":/elsewhere").c_str(), 1);
  EXPECT_EQ(RunLock::Folder(), folder_);
  ::unsetenv("RUNTIME_DIRECTORY");
  const bool root = ::geteuid() == 0;
  EXPECT_EQ(RunLock::Folder(), root ? "/run/kestrova-read" : "/run/user/1000/kestrova-read");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(RunLock::Folder(), root ? "/run/kestrova-read" : "/tmp/kestrova-read-" + std::to_string(::geteuid()));
}

// What someone else may have left where the lock goes: each is refused,
// named, with what to do, and never locked.
TEST_F(RunLockFolder, WhatIsNotSafelyOursIsRefusedWithWhatToDo) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's files";
  const std::string lock = folder_ + "/kestrova-read.door.tty.lock";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string said;
  };
  const Case cases[] = {
      {"the folder is another user's", [&] { ASSERT_EQ(::chown(folder_.c_str(), kNobody, 0), 0); },
       "the run lock's folder " + folder_ + " is another user's (uid 65534): remove it (rm -r " + folder_ +
           ") and start again"},
      {"the folder may be written by all", [&] { ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0); },
       "the run lock's folder " + folder_ + " can be written by others (mode 0777): make it this user's alone (chmod "
       "0700 " + folder_ + ")"},
      {"the lock is a link", [&] { std::filesystem::create_symlink("/etc/passwd", lock); },
       lock + " is a link: remove it (rm " + lock + ") and start again"},
      {"the lock is another user's file",
       [&] {
         ::close(::open(lock.c_str(), O_WRONLY | O_CREAT, 0644));
         ASSERT_EQ(::chown(lock.c_str(), kNobody, 0), 0);
       },
       lock + " is no file of this user's: remove it (rm " + lock + ") and start again"},
      {"the lock is a folder", [&] { std::filesystem::create_directory(lock); },
       lock + " is no file of this user's: remove it (rm -r " + lock + ") and start again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(folder_);
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    c.make();
    RunLock taken;
    std::string why;
    EXPECT_EQ(taken.take("kestrova-read.door.tty.lock", &why), RunLockOutcome::Unsafe);
    EXPECT_EQ(why, c.said);
    EXPECT_TRUE(taken.file().empty());
  }
}

// Another user beside a holding reader: root's lock cannot even be opened
// by nobody, and a lock of the same name that nobody holds in nobody's own
// folder keeps no root reader from starting.
TEST_F(RunLockFolder, AnotherUserNeitherHoldsNorReachesIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);  // so that nobody reaches a folder of theirs in it
  RunLock root;
  std::string why;
  ASSERT_EQ(root.take("kestrova-read.door.tty.lock", &why), RunLockOutcome::Taken) << why;
  const std::string file = root.file();
  EXPECT_EQ(AsUser(kNobody, [&] { return ::open(file.c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 1; }), 0);
  EXPECT_EQ(AsUser(kNobody, [&] { return ::open(file.c_str(), O_RDONLY | O_CREAT, 0644) < 0 ? 0 : 1; }), 0);

  // nobody, a reader itself (its own runtime folder), holding the name
  // while a root reader starts.
  const std::string nobodys = folder_ + "/nobody";
  ASSERT_EQ(::mkdir(nobodys.c_str(), 0700), 0);
  ASSERT_EQ(::chown(nobodys.c_str(), kNobody, 65534), 0);
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(99);
    }
    ::unsetenv("RUNTIME_DIRECTORY");
    ::setenv("XDG_RUNTIME_DIR", nobodys.c_str(), 1);
    RunLock theirs;
    std::string said;
    const char got = theirs.take("kestrova-read.door.tty.lock", &said) == RunLockOutcome::Taken ? 'y' : 'n';
    (void)!::write(ready[1], &got, 1);
    char wait = 0;
    (void)!::read(release[0], &wait, 1);
    _exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char got = 0;
  ASSERT_EQ(::read(ready[0], &got, 1), 1);
  EXPECT_EQ(got, 'y');
  RunLock again;
  EXPECT_EQ(again.take("kestrova-read.door.hall.lock", &why), RunLockOutcome::Taken) << why;
  ::close(release[1]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A user's runtime folder that another user owns is no place for the lock
// (that user could delete or swap it), nor is a folder of ours in it that
// the other user made first.
TEST_F(RunLockFolder, AUsersRuntimeFolderMustBeTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  const std::string runtime = folder_ + "/runtime";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chown(runtime.c_str(), kDaemon, kDaemon), 0);
  const auto nobodyTakes = [&](const std::string& expected) {
    return AsUser(kNobody, [&] {
      ::unsetenv("RUNTIME_DIRECTORY");
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      RunLock lock;
      std::string why;
      const RunLockOutcome outcome = lock.take("kestrova-read.door.tty.lock", &why);
      if (outcome == RunLockOutcome::Taken) return expected == "taken" ? 0 : 1;
      return outcome == RunLockOutcome::Unsafe && why == expected ? 0 : 2;
    });
  };
  EXPECT_EQ(nobodyTakes("the run lock's folder " + runtime + "/kestrova-read is in " + runtime +
                        " is another user's (uid 1): point XDG_RUNTIME_DIR at a folder of this user's, or unset it"),
            0);
  ASSERT_EQ(::chown(runtime.c_str(), kNobody, 65534), 0);
  ASSERT_EQ(::mkdir((runtime + "/kestrova-read").c_str(), 0700), 0);
  ASSERT_EQ(::chown((runtime + "/kestrova-read").c_str(), kDaemon, kDaemon), 0);
  EXPECT_EQ(nobodyTakes("the run lock's folder " + runtime + "/kestrova-read is another user's (uid 1): remove it (rm -r " +
                        runtime + "/kestrova-read) and start again"),
            0);
  std::filesystem::remove_all(runtime + "/kestrova-read");
  EXPECT_EQ(nobodyTakes("taken"), 0);
}
