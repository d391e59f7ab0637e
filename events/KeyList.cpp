/*
 * Checks the text of a key list and turns it into a KeyBook, and also signs and hashes such texts.
 * ReadKeyList() tests for an empty text, then the size, then the signature if a secret is given,
 * and parses last, so with a secret only a text whose signature matches reaches the parser. It
 * must agree with SignKeyList() on the signed bytes: all that stand before the signature line,
 * with the line break that ends them.
 */
#include "KeyList.h"

#include <sstream>

#include "KeyBookFile.h"
#include "Sha256.h"

namespace {

constexpr char kSignature[] = "# hmac-sha256: ";

// Where the signature line starts, or npos: the last line, past any line
// breaks at the end.
std::size_t SignatureLine(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  // For "a\nb\n" end is 3, the break found is at 1 and the last line starts at 2. The text must
  // not be empty, which ReadKeyList() sees to before it calls.
  const std::size_t start = end == 0 ? 0 : text.rfind('\n', end - 1);
  const std::size_t line = start == std::string::npos ? 0 : start + 1;
  return text.compare(line, sizeof kSignature - 1, kSignature) == 0 ? line : std::string::npos;
}

}  // namespace

KeyListReading ReadKeyList(const std::string& text, const std::optional<std::string>& secret,
                           const std::string& name) {
  KeyListReading reading;
  if (text.empty()) {
    reading.verdict = KeyListVerdict::Empty;
    reading.why = name + " is empty";
    return reading;
  }
  if (text.size() > KeyBookFile::kMaxSize) {
    reading.verdict = KeyListVerdict::TooBig;
    reading.why = name + " holds " + std::to_string(text.size()) + " bytes, past " +
                  std::to_string(KeyBookFile::kMaxSize);
    return reading;
  }
  // With no secret held, a signature line is not looked at and the list is taken on its text
  // alone.
  if (secret) {
    const std::size_t line = SignatureLine(text);
    if (line == std::string::npos) {
      reading.verdict = KeyListVerdict::Unsigned;
      reading.why = name + " is not signed (no last line \"# hmac-sha256: HEX\")";
      return reading;
    }
    std::string hex = text.substr(line + sizeof kSignature - 1);
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.pop_back();
    if (!SameDigest(HmacSha256(*secret, std::string_view(text).substr(0, line)), hex)) {
      reading.verdict = KeyListVerdict::Forged;
      reading.why = name + " is not signed by the secret held here";
      return reading;
    }
  }
  auto book = std::make_shared<KeyBook>();
  std::istringstream in(text);
  if (!book->read(in, name, &reading.why)) {
    reading.verdict = KeyListVerdict::Unreadable;
    return reading;
  }
  reading.verdict = KeyListVerdict::Taken;
  reading.book = std::move(book);
  return reading;
}

std::string SignKeyList(std::string text, const std::string& secret) {
  // The break is added before the HMAC is computed, so that it is among the signed bytes and the
  // signature gets a line of its own.
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text + kSignature + DigestHex(HmacSha256(secret, text)) + "\n";
}

std::string KeyListHash(const std::string& text) {
  return DigestHex(Sha256(text)).substr(0, 16);
}

const char* KeyListVerdictText(KeyListVerdict verdict) {
  switch (verdict) {
    case KeyListVerdict::Taken:
      return "taken";
    case KeyListVerdict::Empty:
      return "is empty";
    case KeyListVerdict::TooBig:
      return "is too big";
    case KeyListVerdict::Unreadable:
      return "does not read";
    case KeyListVerdict::Unsigned:
      return "is not signed";
    // Leaves the switch for the return below, so that every path returns a text without a default
    // case.
    case KeyListVerdict::Forged:
      break;
  }
  return "is forged";
}
