#include "SpecialNames.h"

// Windows has no FIFO or socket in its folders: the NUL device is what
// stands for something else.
SpecialNames::SpecialNames(const std::string&) {
  names_.push_back({EndlessDevice(), NamedFile::Kind::CharacterDevice});
}

SpecialNames::~SpecialNames() = default;

std::string SpecialNames::EndlessDevice() {
  return "NUL";
}

bool SpecialNames::ExecuteIsARight() {
  return false;
}
