#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KeyBook.h"

// A site's key list as one message carries it: the text of a key book (the
// same as its file, KeyBook), and, where the readers hold a secret, a last
// line
//   # hmac-sha256: HEX
// whose HEX is the HMAC-SHA256, by that secret, of every byte before the
// line. To the book's parser the line is a comment, so a signed list is a
// key book as it stands.
enum class KeyListVerdict {
  Taken,
  Empty,       // an empty message: no list (a retained one withdrawn)
  TooBig,      // past KeyBookFile::kMaxSize, as a book's file
  Unreadable,  // no key book: *why says the line and what is wrong
  Unsigned,    // a secret is held and the list carries no signature line
  Forged,      // its signature is not that of its text by the secret
};

struct KeyListReading {
  KeyListVerdict verdict = KeyListVerdict::Unreadable;
  std::shared_ptr<const KeyBook> book;  // when taken
  std::string why;                      // when not
};

// Reads a list; `name` names it in *why ("the key list on site/keys").
KeyListReading ReadKeyList(const std::string& text, const std::optional<std::string>& secret,
                           const std::string& name);
// The list signed: the text (with a line break added where it lacks its
// last), then the signature line.
std::string SignKeyList(std::string text, const std::string& secret);
// Names one list's text apart from another: the first 16 hex digits of its
// SHA-256.
std::string KeyListHash(const std::string& text);
// What a verdict says, for its one line ("is not signed").
const char* KeyListVerdictText(KeyListVerdict verdict);
