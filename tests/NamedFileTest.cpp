// Files a user names, as every kind of thing a name can stand for: each is
// refused by its kind without a wait, or read to its cap.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "NamedFile.h"

namespace {

class NamedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char made[] = "/tmp/kestrova-named-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    folder = made;
    std::ofstream(folder + "/small") << "secret\r\nsecond line\n";
    std::ofstream(folder + "/big") << std::string(kCap + 1, 'x');
    std::ofstream(folder + "/exact") << std::string(kCap, 'x');
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);  // nobody ever writes it
    ASSERT_EQ(::mkdir((folder + "/dir").c_str(), 0700), 0);
    socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder + "/socket";
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  void TearDown() override {
    ::close(socketFd);
    for (const char* name : {"small", "big", "exact", "fifo", "socket"}) ::unlink((folder + "/" + name).c_str());
    ::rmdir((folder + "/dir").c_str());
    ::rmdir(folder.c_str());
  }

  static constexpr std::size_t kCap = 64;
  std::string folder;
  int socketFd = -1;
};

TEST_F(NamedFileTest, EveryKindIsRefusedByNameOrReadToItsCap) {
  struct Case {
    std::string name;
    NamedFile::Kind kind;
    const char* why;  // empty: read whole
  };
  const Case cases[] = {
      {folder + "/small", NamedFile::Kind::Regular, ""},
      {folder + "/exact", NamedFile::Kind::Regular, ""},
      {folder + "/big", NamedFile::Kind::Regular, "it is larger than 64 bytes"},
      {folder + "/fifo", NamedFile::Kind::Fifo, "it is a FIFO, not a regular file"},
      {folder + "/dir", NamedFile::Kind::Directory, "it is a directory, not a regular file"},
      {folder + "/socket", NamedFile::Kind::Socket, "it is a socket, not a regular file"},
      {"/dev/zero", NamedFile::Kind::CharacterDevice, "it is a device, not a regular file"},
      {folder + "/missing", NamedFile::Kind::Missing, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_EQ(NamedFile::KindOf(c.name, &why), c.kind);
    why.clear();
    const auto text = NamedFile::ReadWhole(c.name, kCap, &why);
    EXPECT_EQ(text.has_value(), *c.why == '\0');
    EXPECT_EQ(why, c.why);
    // Files another library opens, and programs, are checked the same way.
    why.clear();
    const bool regular = NamedFile::CheckRegular(c.name, NamedFile::Access::Read, &why);
    EXPECT_EQ(regular, c.kind == NamedFile::Kind::Regular);
    if (c.kind != NamedFile::Kind::Regular && c.kind != NamedFile::Kind::Missing) {
      EXPECT_EQ(why, std::string("it is ") + NamedFile::KindText(c.kind) + ", not a regular file");
    }
  }
  EXPECT_FALSE(NamedFile::CheckRegular(folder + "/small", NamedFile::Access::Execute, &*std::make_unique<std::string>()));
}

TEST_F(NamedFileTest, TheFirstLineMustEndWithinTheCapAndTheRestIsNotRead) {
  std::string why;
  EXPECT_EQ(NamedFile::ReadFirstLine(folder + "/small", kCap, &why), "secret");  // CR LF taken off
  EXPECT_EQ(NamedFile::ReadFirstLine(folder + "/exact", kCap, &why), std::string(kCap, 'x'));  // the last line needs no LF
  EXPECT_FALSE(NamedFile::ReadFirstLine(folder + "/big", kCap, &why));
  EXPECT_EQ(why, "no line within 64 bytes");
  EXPECT_FALSE(NamedFile::ReadFirstLine("/dev/zero", kCap, &why));
  EXPECT_FALSE(NamedFile::ReadFirstLine(folder + "/fifo", kCap, &why));
  EXPECT_EQ(why, "it is a FIFO, not a regular file");
}

}  // namespace
