#include "RunLock.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace {

std::vector<std::filesystem::path> Folders() {
  std::vector<std::filesystem::path> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folders.emplace_back(runtime);
  }
  folders.emplace_back("/run/lock");
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (!error) folders.push_back(temp);
  return folders;
}

}  // namespace

bool RunLock::take(const std::string& name, std::string* why) {
  why->clear();
  for (const std::filesystem::path& folder : Folders()) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) continue;
    const std::string file = (folder / name).string();
    // Made if missing; never truncated, so a holder's file is left as it is.
    { std::ofstream(file, std::ios::app); }
    auto lock = std::make_unique<FileLock>();
    std::string refused;
    if (lock->take(file, &refused)) {
      file_ = file;
      lock_ = std::move(lock);
      return true;
    }
    if (refused == "in use by another program") {
      *why = file + " is " + refused;
      return false;
    }
    // Not ours to open (another user's file, a read-only folder): the next.
  }
  *why = "no runtime folder takes " + name;
  return true;
}
