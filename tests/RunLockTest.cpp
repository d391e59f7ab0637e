// The lock one process holds for a name while it runs: a second holder is
// refused with the file named, and the name is free again once the first
// lets go.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "RunLock.h"
#include "TestSystem.h"

TEST(RunLock, OneHolderAtATimeInTheRuntimeFolder) {
  const std::string folder = TestSystem::MakeFolder();
  ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::string why;
  auto first = std::make_unique<RunLock>();
  ASSERT_TRUE(first->take("kestrova-read.door.tty.lock", &why)) << why;
  EXPECT_EQ(first->file(), folder + "/kestrova-read.door.tty.lock");
  EXPECT_TRUE(why.empty()) << why;

  RunLock second;
  EXPECT_FALSE(second.take("kestrova-read.door.tty.lock", &why));
  EXPECT_EQ(why, folder + "/kestrova-read.door.tty.lock is in use by another program");
  RunLock other;
  EXPECT_TRUE(other.take("kestrova-read.door.hall.lock", &why)) << why;

  first.reset();
  EXPECT_TRUE(second.take("kestrova-read.door.tty.lock", &why)) << why;
  ::unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}
