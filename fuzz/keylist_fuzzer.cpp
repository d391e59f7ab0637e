// Reads any bytes as a key list from the broker, signed or not, and as an
// event record judged for its freshness. A list is taken only when its
// signature is the secret's (never under another secret), says why not in
// a line that starts with its name, and a record's judgement never breaks
// what it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Freshness.h"
#include "KeyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const KeyListReading plain = ReadKeyList(text, std::nullopt, "the list");
  const KeyListReading held = ReadKeyList(text, std::string("s3cret"), "the list");
  const KeyListReading other = ReadKeyList(text, std::string("other"), "the list");
  for (const KeyListReading* reading : {&plain, &held, &other}) {
    if ((reading->verdict == KeyListVerdict::Taken) != static_cast<bool>(reading->book)) std::abort();
    if (reading->verdict != KeyListVerdict::Taken && reading->why.rfind("the list", 0) != 0) std::abort();
  }
  if (held.verdict == KeyListVerdict::Taken && other.verdict == KeyListVerdict::Taken) std::abort();
  // Signed by the secret, any text that reads as a book is taken.
  if (plain.verdict == KeyListVerdict::Taken && text.size() < 4096 &&
      ReadKeyList(SignKeyList(text, "s3cret"), std::string("s3cret"), "the list").verdict != KeyListVerdict::Taken) {
    std::abort();
  }
  const std::string published = Freshness().asPublished(text);
  if (published != text && published.size() != text.size() + 12) std::abort();
  return 0;
}
