// One list for a site: SHA-256 and HMAC-SHA256 against their published
// vectors, a list's verdicts, and the follower: the copy on disk, the list
// in force kept when one is refused, the same list again as nothing, and a
// flood read as its last message.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "KeyList.h"
#include "KeyListFollower.h"
#include "Sha256.h"
#include "TestSystem.h"

namespace {

using namespace std::chrono_literals;

// Each pair of digits becomes one raw byte, so "0102" gives the bytes 1 and 2. The bound i + 1 <
// size() drops an odd last digit and holds for empty text, where size() - 1 would wrap round.
std::string Hex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

TEST(KeyList, Sha256AndHmacGiveThePublishedVectors) {
  EXPECT_EQ(DigestHex(Sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DigestHex(Sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room in the first 64-byte block for the padding byte and the 8-byte
  // length (56 + 1 + 8 = 65), so the padding spills into a second block.
  EXPECT_EQ(DigestHex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding gets a block of its own.
  EXPECT_EQ(DigestHex(Sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // RFC 4231, test cases 1 to 4, 6 and 7 (5 truncates its output).
  const struct {
    std::string key, data, mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {Hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
       "be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const Sha256Digest mac = HmacSha256(c.key, c.data);
    EXPECT_EQ(DigestHex(mac), c.mac) << c.data;
    EXPECT_TRUE(SameDigest(mac, c.mac));
    std::string upper = c.mac;
    // std::toupper is undefined for a negative value, hence the cast to unsigned char first.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(SameDigest(mac, upper));
    std::string other = c.mac;
    // The last of the 64 digits changes, so a comparison that stops early is caught. Picking '1'
    // for '0' and '0' for the rest makes sure the digit really differs.
    other[63] = other[63] == '0' ? '1' : '0';
    EXPECT_FALSE(SameDigest(mac, other));
    // All 62 digits agree with the digest's start; the length alone must refuse it.
    EXPECT_FALSE(SameDigest(mac, c.mac.substr(0, 62)));
  }
}

TEST(KeyList, EachListHasItsVerdict) {
  const std::string book = "# site keys\n01-0000016B8E22 Front door\n0C-000000A1B2C3 Guest\n";
  const std::string signedBook = SignKeyList(book, "s3cret");
  std::string forged = signedBook;
  // The signature line stays as it was while the signed text above it changes. Both names have
  // five letters, so the length gives nothing away.
  forged.replace(forged.find("Guest"), 5, "Thief");
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> secret;
    KeyListVerdict verdict;
    // Compared for taken lists only; the 0 of a refused one is a filler.
    std::size_t keys;
  } cases[] = {
      {"a book, no secret", book, std::nullopt, KeyListVerdict::Taken, 2},
      {"a signed book, no secret: the line is a comment", signedBook, std::nullopt, KeyListVerdict::Taken, 2},
      {"a signed book", signedBook, "s3cret", KeyListVerdict::Taken, 2},
      {"signed, with CR LF at its end", signedBook.substr(0, signedBook.size() - 1) + "\r\n", "s3cret",
       KeyListVerdict::Taken, 2},
      {"signed without its last line break", SignKeyList(book.substr(0, book.size() - 1), "s3cret"), "s3cret",
       KeyListVerdict::Taken, 2},
      {"unsigned", book, "s3cret", KeyListVerdict::Unsigned, 0},
      {"signed by another secret", SignKeyList(book, "other"), "s3cret", KeyListVerdict::Forged, 0},
      {"a name changed after signing", forged, "s3cret", KeyListVerdict::Forged, 0},
      {"a line added after the signature", signedBook + "01-000000000001 Late\n", "s3cret", KeyListVerdict::Unsigned,
       0},
      {"no book", "not a key\n", std::nullopt, KeyListVerdict::Unreadable, 0},
      {"a signed list that is no book", SignKeyList("not a key\n", "s3cret"), "s3cret", KeyListVerdict::Unreadable, 0},
      {"empty", "", std::nullopt, KeyListVerdict::Empty, 0},
      {"past a megabyte", std::string((1 << 20) + 1, '#'), std::nullopt, KeyListVerdict::TooBig, 0},
  };
  for (const auto& c : cases) {
    const KeyListReading reading = ReadKeyList(c.text, c.secret, "the key list on site/keys");
    EXPECT_EQ(reading.verdict, c.verdict) << c.what << ": " << reading.why;
    if (c.verdict == KeyListVerdict::Taken) {
      // ASSERT, because the next line dereferences the book.
      ASSERT_TRUE(reading.book) << c.what;
      EXPECT_EQ(reading.book->size(), c.keys) << c.what;
    } else {
      EXPECT_FALSE(reading.book) << c.what;
      // rfind from position 0 can match only at the very start, so this checks that the reason
      // opens with the source name handed to ReadKeyList.
      EXPECT_EQ(reading.why.rfind("the key list on site/keys", 0), 0u) << c.what << ": " << reading.why;
    }
  }
}

// Binary mode keeps line breaks as they are, so a copy can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Waits until `done` holds; false after 10 s.
template <typename Done>
bool Await(Done done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One more look, for a condition that came true during the last sleep.
  return done();
}

TEST(KeyList, TheFollowerKeepsTheLastGoodListOnDiskAndInForce) {
  const std::string copy = TestSystem::MakeFolder() + "/keys";
  std::vector<KeyListFollower::Change> changes;
  std::mutex mutex;
  // The callback holds references to the vector and the mutex, so both are declared before any
  // follower and outlive them all.
  KeyListFollower::Setup setup{"the key list on site/keys", std::string("s3cret"), copy,
                               [&](const KeyListFollower::Change& c) {
                                 const std::lock_guard<std::mutex> lock(mutex);
                                 changes.push_back(c);
                               }};
  const std::string first = SignKeyList("01-0000016B8E22 Front door\n0C-000000A1B2C3 Guest\n", "s3cret");
  const std::string second = SignKeyList("01-0000016B8E22 Front door\n01-000000000001 Cleaner\n01-000000000002 Cook\n",
                                         "s3cret");
  const auto applied = [&] {
    const std::lock_guard<std::mutex> lock(mutex);
    return changes.size();
  };
  {
    // The inner block ends this follower before the recorded changes are read and before another
    // one opens the same copy.
    KeyListFollower follower(setup);
    EXPECT_FALSE(follower.loadCopy());  // none yet
    // With no list yet, current() still gives a book, an empty one, so it can be dereferenced.
    EXPECT_EQ(follower.current()->size(), 0u);
    follower.hear(first);
    ASSERT_TRUE(Await([&] { return applied() == 1; }));
    // True as a new list came into force; the same call further down gives false because nothing
    // was taken since.
    EXPECT_TRUE(follower.follow());
    EXPECT_EQ(follower.current()->size(), 2u);
    // The copy keeps the signature line too, which lets loadCopy() check it against the secret
    // again.
    EXPECT_EQ(ReadAll(copy), first);
    // The same list again (a retained message at a new connection), an
    // unsigned one, a forged one: the list in force and its copy stay.
    follower.hear(first);
    follower.hear("01-0000016B8E22 Front door\n");
    // Nothing signals a refusal, so the test can only let time pass. The pause also lets the
    // unsigned list be read before the forged one could take its place.
    std::this_thread::sleep_for(KeyListFollower::kSpacing * 3);
    follower.hear(SignKeyList("01-0000016B8E22 Thief\n", "guess"));
    std::this_thread::sleep_for(KeyListFollower::kSpacing * 3);
    EXPECT_EQ(applied(), 1u);
    EXPECT_FALSE(follower.follow());
    // The list writes the key as 01-0000016B8E22 and the lookup uses lower case: letter case must
    // not matter.
    EXPECT_EQ(follower.current()->nameFor("01-0000016b8e22"), "Front door");
    EXPECT_EQ(ReadAll(copy), first);
    // A flood: what it costs is its last message's reading.
    for (int i = 0; i < 10000; ++i) follower.hear(SignKeyList("01-0000016B8E22 Flood " + std::to_string(i) + "\n", "x"));
    follower.hear(second);
    ASSERT_TRUE(Await([&] { return applied() == 2; }));
    EXPECT_TRUE(follower.follow());
    EXPECT_EQ(follower.current()->size(), 3u);
  }
  // Held to the end of the test, so loadCopy() below must not report a change on this thread: the
  // callback would lock the same mutex twice.
  const std::lock_guard<std::mutex> lock(mutex);
  // Empty, as no list was in force before the first one.
  EXPECT_EQ(changes[0].from, "");
  EXPECT_EQ(changes[0].to, KeyListHash(first));
  EXPECT_EQ(changes[0].added, 2u);
  EXPECT_EQ(changes[1].from, KeyListHash(first));
  EXPECT_EQ(changes[1].to, KeyListHash(second));
  EXPECT_EQ(changes[1].keys, 3u);
  // Cleaner and Cook are new, Guest is gone and Front door stays: 2 + 2 - 1 = 3 keys.
  EXPECT_EQ(changes[1].added, 2u);
  EXPECT_EQ(changes[1].removed, 1u);
  // After a restart, with nothing heard, the copy is in force; one
  // altered on disk is not.
  {
    KeyListFollower follower(setup);
    ASSERT_TRUE(follower.loadCopy());
    EXPECT_EQ(follower.current()->nameFor("01-000000000002"), "Cook");
  }
  // A new first line is put over the second list's old signature, so the two no longer match. The
  // temporary stream closes at the end of the statement, which puts the text on disk before the
  // next follower reads it.
  std::ofstream(copy, std::ios::binary) << "01-0000016B8E22 Thief\n" << second.substr(second.find("# hmac"));
  KeyListFollower altered(setup);
  EXPECT_FALSE(altered.loadCopy());
  EXPECT_EQ(altered.current()->size(), 0u);
}

}  // namespace
