// Reads any bytes as a key book. A book either reads, and then names only
// the keys it holds, by any case; or it says where it is wrong, in a
// message that echoes only a short excerpt of the file.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "KeyBook.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  KeyBook book;
  std::string error;
  if (!book.read(in, "keys.txt", &error)) {
    if (error.rfind("keys.txt:", 0) != 0) std::abort();
    // File name, line number, what is wrong, an excerpt of at most 20.
    if (error.size() > 120) std::abort();
    for (const char c : error) {
      if (static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    return 0;
  }
  if (book.size() > text.size()) std::abort();
  if (book.nameFor(text) && text.size() != 15) std::abort();
  return 0;
}
