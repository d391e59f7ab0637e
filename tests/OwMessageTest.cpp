// owserver's messages on recorded bytes, without a server.
#include <gtest/gtest.h>

#include "KeyEvent.h"
#include "OwMessage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Six 32-bit words, high byte first, make 24 bytes: the payload size is the second and the return
// code the third. A size of -1 goes out as FF FF FF FF, while the fifth word is held at 0.
Bytes Header(std::int32_t payload, std::int32_t ret) {
  Bytes out;
  for (const std::int32_t v : {0, payload, ret, 0x100, payload < 0 ? 0 : payload, 0}) {
    const auto u = static_cast<std::uint32_t>(v);
    out.insert(out.end(), {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                           static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
  }
  return out;
}

// The size sent is that of the string as given, so a caller who wants a closing NUL counted and
// sent must append it.
Bytes Reply(const std::string& payload, std::int32_t ret = 0) {
  Bytes out = Header(static_cast<std::int32_t>(payload.size()), ret);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(OwMessage, ARequestIsItsHeaderThenThePathWithItsNul) {
  // The size 10 is the nine characters of "/uncached" and the NUL. The 7 for kDirAll stands where
  // a reply has its return code.
  const Bytes expected{0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 7, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0,
                       '/', 'u', 'n', 'c', 'a', 'c', 'h', 'e', 'd', 0};
  EXPECT_EQ(OwMessage::Request(OwMessage::kDirAll, "/uncached"), expected);
}

TEST(OwMessage, RepliesComeWholeAfterPingsAndShortReads) {
  const std::string listing = "/uncached/01.000001FE0000,/uncached/0C.00000CF30100,/uncached/bus.0";
  // A negative size has no payload after it, so the reader must start afresh on the very next
  // byte.
  Bytes stream = Header(-1, 0);  // a ping while owserver works
  const Bytes reply = Reply(listing + '\0');
  stream.insert(stream.end(), reply.begin(), reply.end());
  // Byte by byte: every cut is a short read.
  OwMessage::ReplyReader reader;
  // Stops one byte short of the end: neither the finished ping nor the reply's full header may
  // count as Done.
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    ASSERT_EQ(reader.add(&stream[i], 1), OwMessage::ReplyReader::State::NeedMore) << i;
  }
  ASSERT_EQ(reader.add(&stream.back(), 1), OwMessage::ReplyReader::State::Done);
  EXPECT_EQ(reader.reply().ret, 0);
  // The reply was sent with a closing NUL, which the reader takes off.
  EXPECT_EQ(reader.reply().payload, listing);
  EXPECT_EQ(OwMessage::DeviceEntries(reader.reply().payload),
            (std::vector<std::string>{"01.000001FE0000", "0C.00000CF30100"}));
}

TEST(OwMessage, ErrorsAndWhatIsNoReply) {
  OwMessage::ReplyReader error;
  // An error is still a whole reply: Done after 24 bytes, with the code left for the caller to
  // look at.
  const Bytes noEntry = Reply("", -2);
  EXPECT_EQ(error.add(noEntry.data(), noEntry.size()), OwMessage::ReplyReader::State::Done);
  EXPECT_EQ(error.reply().ret, -2);

  OwMessage::ReplyReader huge;
  // One byte over the limit is refused from the header alone, before any payload arrives.
  const Bytes header = Header(OwMessage::kMaxPayload + 1, 0);
  EXPECT_EQ(huge.add(header.data(), header.size()), OwMessage::ReplyReader::State::Bad);
}

TEST(OwMessage, OnlyDeviceNamesAreDevices) {
  // A slash at the end is allowed. 1F has ten digits instead of twelve, G is not hexadecimal, and
  // the empty entry is passed over.
  EXPECT_EQ(OwMessage::DeviceEntries("/01.000001FE0000/,/bus.0,/settings,/1F.0000000000,/01.00000GFE0000,"
                                     "/10.67C6697351FF,,/uncached"),
            (std::vector<std::string>{"01.000001FE0000", "10.67C6697351FF"}));
  EXPECT_TRUE(OwMessage::DeviceEntries("").empty());
}

TEST(OwMessage, OwfsNamesCarryTheSerialInWireOrder) {
  const auto key = KeyFromOwfsName("01.000001FE0000");
  ASSERT_TRUE(key);
  // The serial's bytes turn round: 00 00 01 FE 00 00 becomes 00 00 fe 01 00 00. The name holds no
  // CRC, so it has to be worked out.
  EXPECT_EQ(W1Name(*key), "01-0000fe010000");
  EXPECT_EQ(key->crc, 0xCB);  // as owserver's crc8 says for this device
  EXPECT_FALSE(KeyFromOwfsName("01-000001FE0000"));
}

}  // namespace
