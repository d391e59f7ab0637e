// A key's name in the CSV of the keys seen: quoted when it holds a comma, a
// quote or a line break, its quotes doubled, every other character kept.
#include <gtest/gtest.h>

#include <sstream>

#include "SeenKeys.h"
#include "TestSystem.h"

namespace {

TEST(SeenKeysCsv, NamesThatNeedQuotesAreQuotedWhole) {
  TestSystem::UseZone("UTC0");
  const std::pair<const char*, const char*> names[] = {
      {"Front door", "Front door"},
      {"Door \"A\", east", "\"Door \"\"A\"\", east\""},
      {"Gate, back", "\"Gate, back\""},
      {"\"", "\"\"\"\""},
  };
  for (const auto& [name, field] : names) {
    std::istringstream text(std::string("01-0000016b8e22 ") + name + "\n");
    KeyBook book;
    std::string error;
    ASSERT_TRUE(book.read(text, "book", &error)) << error;
    const std::vector<SeenKey> keys{{"01-0000016b8e22", std::string("DS1990"), true, 0, 0, 1}};
    std::ostringstream out;
    WriteSeenKeys(out, keys, "csv", &book);
    EXPECT_EQ(out.str(), std::string("w1,type,name,first,last,touches,crc_ok\r\n01-0000016b8e22,DS1990,") + field +
                             ",1970-01-01T00:00:00.000+00:00,1970-01-01T00:00:00.000+00:00,1,true\r\n")
        << name;
  }
}

}  // namespace
