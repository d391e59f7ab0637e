// The key book's file watch (Linux): what wakes it and what it reads.
#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <fstream>

#include "KeyBookFile.h"
#include "TestSystem.h"

namespace {

// The watch wakes for the book's own file only: inotify queues an event
// within the call that changed the file, so each look here is at once.
TEST(KeyBookFile, ItsWatchWakesForTheBookAloneAndFollowsIt) {
  const std::string dir = TestSystem::MakeFolder();
  const std::string path = dir + "/keys.txt";
  const auto write = [](const std::string& file, const std::string& text) { std::ofstream(file) << text; };
  write(path, "01-0000016b8e22 Front door\n");
  KeyBookFile book(path);
  std::string error;
  ASSERT_TRUE(book.load(&error)) << error;
  ASSERT_GE(book.changeFd(), 0);
  const auto readable = [&book] {
    pollfd look{book.changeFd(), POLLIN, 0};
    return ::poll(&look, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());

  testing::internal::CaptureStderr();
  write(dir + "/journal.db", "x");  // a neighbour in the folder
  EXPECT_FALSE(book.follow());
  EXPECT_FALSE(readable());
  write(dir + "/new.txt", "0c-000000a1b2c3 Guest\n");
  EXPECT_FALSE(book.follow());      // not the book yet
  std::filesystem::rename(dir + "/new.txt", path);  // replaced, as editors do
  EXPECT_TRUE(readable());
  EXPECT_TRUE(book.follow());
  EXPECT_FALSE(readable());
  EXPECT_EQ(book.current()->nameFor("0c-000000a1b2c3"), "Guest");
  write(path, "0c-000000a1b2c3 Guest\n01-0000016b8e22 Front door\n");  // rewritten in place
  EXPECT_TRUE(book.follow());
  EXPECT_EQ(book.current()->size(), 2u);
  testing::internal::GetCapturedStderr();
  std::filesystem::remove_all(dir);
}

}  // namespace
