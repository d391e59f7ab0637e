#include "ConsoleText.h"

// A terminal here takes the UTF-8 bytes themselves.
bool WriteToConsole(std::FILE*, std::string_view) {
  return false;
}
