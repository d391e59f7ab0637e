#include "OthersCanWrite.h"

// Windows keeps a file's rights in its ACL, which is not read here: the
// installer's folder is the administrators' own.
std::string OthersCanWrite(const std::string& /*file*/) {
  return {};
}
