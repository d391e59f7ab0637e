#include "FileRights.h"

// Windows keeps a file's rights in lists of its own: not looked at here.
std::string OthersMayChange(const std::string& /*path*/) {
  return {};
}
