// Topic prefixes as a user may give them, in the URL or for Home Assistant:
// what MQTT could never carry is refused before anything is promised.
#include <gtest/gtest.h>

#include "MqttTopic.h"
#include "MqttUrl.h"

namespace {

TEST(MqttTopic, APrefixIsRefusedWhereABrokerWouldRefuseItsTopics) {
  const std::string longest(MqttTopic::kMaxLength - MqttTopic::kMaxSuffix, 'a');
  const std::pair<std::string, const char*> cases[] = {
      {"kestrova", ""},
      {"home/door-1/Гость", ""},
      {longest, ""},
      {"", "it is empty"},
      {"$SYS", "topics that begin with $ are the broker's own"},
      {"$share/x", "topics that begin with $ are the broker's own"},
      {"a/+/b", "a topic holds no +, # or NUL"},
      {"a/#", "a topic holds no +, # or NUL"},
      {std::string("a\0b", 3), "a topic holds no +, # or NUL"},
      {"/a", "no level of it may be empty"},
      {"a/", "no level of it may be empty"},
      {"a//b", "no level of it may be empty"},
      {"caf\xe9", "it is not UTF-8"},
      {"\xc0\xaf", "it is not UTF-8"},  // an overlong "/"
      {longest + "a", "it is longer than 64511 bytes"},
  };
  for (const auto& [prefix, why] : cases) {
    std::string said;
    EXPECT_EQ(MqttTopic::CheckPrefix(prefix, &said), *why == '\0') << prefix.substr(0, 20);
    EXPECT_EQ(said, why) << prefix.substr(0, 20);
  }
  // The URL's prefix goes through the same check.
  std::string error;
  EXPECT_FALSE(MqttUrl::parse("mqtt://broker/$SYS", &error));
  EXPECT_EQ(error, "not a topic prefix (topics that begin with $ are the broker's own): $SYS");
  EXPECT_FALSE(MqttUrl::parse("mqtt://broker/caf\xe9", &error));
  EXPECT_TRUE(MqttUrl::parse("mqtt://broker/site/door-1", &error)) << error;
}

// A node's or reader's name in a topic: letters, digits, _ and -, at most
// 64; anything else made into one by putting _ in its place.
TEST(MqttTopic, ANameHoldsOnlyLettersDigitsUnderscoreAndDash) {
  std::string why;
  for (const char* name : {"a", "z", "A", "Z", "0", "9", "_", "-", "hall-1_B"}) {
    EXPECT_TRUE(MqttTopic::CheckName(name, &why)) << name;
  }
  EXPECT_TRUE(MqttTopic::CheckName(std::string(64, 'x'), &why));
  const std::pair<std::string, const char*> refused[] = {
      {"", "1 to 64 characters"},
      {std::string(65, 'x'), "1 to 64 characters"},
      {"hall 1", "only letters, digits, _ and -"},
      {"a/b", "only letters, digits, _ and -"},
      {"+", "only letters, digits, _ and -"},
      {"`", "only letters, digits, _ and -"},  // just before 'a'
      {"{", "only letters, digits, _ and -"},  // just after 'z'
      {"caf\xc3\xa9", "only letters, digits, _ and -"},
  };
  for (const auto& [name, said] : refused) {
    why.clear();
    EXPECT_FALSE(MqttTopic::CheckName(name, &why)) << name;
    EXPECT_EQ(why, said) << name;
  }
  EXPECT_EQ(MqttTopic::AsName("hall-1_Bz"), "hall-1_Bz");
  EXPECT_EQ(MqttTopic::AsName("a/b c\xc3\xa9"), "a_b_c__");
  EXPECT_EQ(MqttTopic::AsName(""), "_");
  EXPECT_EQ(MqttTopic::AsName(std::string(70, 'x')), std::string(64, 'x'));
}

}  // namespace
