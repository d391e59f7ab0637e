// Files a user names, as every kind of thing a name can stand for: each is
// refused by its kind without a wait, or read to its cap.
#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <filesystem>
#include <fstream>
#include <memory>

#include "NamedFile.h"
#include "SpecialNames.h"
#include "TestSystem.h"

namespace {

// What each kind is said as, written out: the texts users read.
std::string Refusal(NamedFile::Kind kind) {
  switch (kind) {
    case NamedFile::Kind::Fifo: return "it is a FIFO, not a regular file";
    case NamedFile::Kind::Socket: return "it is a socket, not a regular file";
    case NamedFile::Kind::CharacterDevice: return "it is a device, not a regular file";
    default: return "?";
  }
}

class NamedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = TestSystem::MakeFolder();
    std::ofstream(folder + "/small", std::ios::binary) << "secret\r\nsecond line\n";
    std::ofstream(folder + "/big") << std::string(kCap + 1, 'x');
    std::ofstream(folder + "/exact") << std::string(kCap, 'x');
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/dir"));
    special = std::make_unique<SpecialNames>(folder);
  }
  void TearDown() override {
    special.reset();
    std::filesystem::remove_all(folder);
  }

  static constexpr std::size_t kCap = 64;
  std::string folder;
  std::unique_ptr<SpecialNames> special;  // a FIFO nobody writes, a socket, a device
};

TEST_F(NamedFileTest, EveryKindIsRefusedByNameOrReadToItsCap) {
  struct Case {
    std::string name;
    NamedFile::Kind kind;
    const char* why;  // empty: read whole
  };
  std::vector<Case> cases = {
      {folder + "/small", NamedFile::Kind::Regular, ""},
      {folder + "/exact", NamedFile::Kind::Regular, ""},
      {folder + "/big", NamedFile::Kind::Regular, "it is larger than 64 bytes"},
      {folder + "/dir", NamedFile::Kind::Directory, "it is a directory, not a regular file"},
      {folder + "/missing", NamedFile::Kind::Missing, "No such file or directory"},
  };
  std::vector<std::string> whys;  // kept for the cases' pointers
  whys.reserve(special->all().size());
  for (const auto& [name, kind] : special->all()) {
    whys.push_back(Refusal(kind));
    cases.push_back({name, kind, whys.back().c_str()});
  }
  EXPECT_GE(cases.size(), 6u);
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
  std::string why;
  EXPECT_EQ(NamedFile::CheckRegular(folder + "/small", NamedFile::Access::Execute, &why),
            !SpecialNames::ExecuteIsARight());
}

TEST_F(NamedFileTest, TheFirstLineMustEndWithinTheCapAndTheRestIsNotRead) {
  std::string why;
  EXPECT_EQ(NamedFile::ReadFirstLine(folder + "/small", kCap, &why), "secret");  // CR LF taken off
  EXPECT_EQ(NamedFile::ReadFirstLine(folder + "/exact", kCap, &why), std::string(kCap, 'x'));  // the last line needs no LF
  EXPECT_FALSE(NamedFile::ReadFirstLine(folder + "/big", kCap, &why));
  EXPECT_EQ(why, "no line within 64 bytes");
  for (const auto& [name, kind] : special->all()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NamedFile::ReadFirstLine(name, kCap, &why));
    EXPECT_EQ(why, Refusal(kind));
  }
}

// The start of a file, and a file in parts: only what is asked for is
// read, a file past the cap is said, and other kinds are refused alike.
TEST_F(NamedFileTest, TheStartOrThePartsAreReadAndNoMore) {
  std::string why;
  EXPECT_EQ(NamedFile::ReadStart(folder + "/small", 6, &why), "secret");
  EXPECT_EQ(NamedFile::ReadStart(folder + "/small", 1000, &why), "secret\r\nsecond line\n");  // shorter: whole
  std::string parts;
  const auto take = [&parts](const char* data, std::size_t size) {
    parts.append(data, size);
    return true;
  };
  EXPECT_TRUE(NamedFile::ReadParts(folder + "/exact", kCap, take, &why)) << why;
  EXPECT_EQ(parts, std::string(kCap, 'x'));
  EXPECT_FALSE(NamedFile::ReadParts(folder + "/big", kCap, take, &why));
  EXPECT_EQ(why, "it is larger than 64 bytes");
  int calls = 0;
  EXPECT_TRUE(NamedFile::ReadParts(folder + "/big", 1 << 20, [&calls](const char*, std::size_t) { return ++calls < 1; },
                                   &why));
  EXPECT_EQ(calls, 1);  // stopped by the reader
  for (const auto& [name, kind] : special->all()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NamedFile::ReadStart(name, 6, &why));
    EXPECT_EQ(why, Refusal(kind));
    EXPECT_FALSE(NamedFile::ReadParts(name, kCap, take, &why));
    EXPECT_EQ(why, Refusal(kind));
  }
}

#ifdef __linux__
// A regular file whose read fails: the kernel's /proc/self/mem, read from
// address 0, which no process maps. The failure is said, never taken for
// an empty or a complete file.
TEST(NamedFile, AReadThatFailsIsSaid) {
  const char* name = "/proc/self/mem";
  const int fd = ::open(name, O_RDONLY);
  char byte = 0;
  const bool fails = fd >= 0 && ::read(fd, &byte, 1) < 0;
  const std::string expected = std::strerror(errno);
  if (fd >= 0) ::close(fd);
  if (!fails) GTEST_SKIP() << name << " can be read here";
  std::string why;
  EXPECT_FALSE(NamedFile::ReadWhole(name, 1024, &why));
  EXPECT_EQ(why, expected);
  why.clear();
  EXPECT_FALSE(NamedFile::ReadFirstLine(name, 1024, &why));
  EXPECT_EQ(why, expected);
}
#endif

}  // namespace
