#include "PortList.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

namespace {

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The last part of where a link points: /dev/serial/by-id/usb-...-port0
// points at ../../ttyUSB0.
std::string LinkedName(const std::string& link) {
  char target[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return {};
  const std::string path(target, static_cast<std::size_t>(n));
  return path.substr(path.rfind('/') + 1);
}

// A tty with a device behind it is a port; the legacy 8250 ones are listed
// for every possible port, and only those whose UART was found (type not
// 0) are there.
bool IsPort(const std::string& classFolder, const std::string& name) {
  if (!Exists(classFolder + "/" + name + "/device")) return false;
  if (name.rfind("ttyS", 0) != 0) return true;
  std::ifstream type(classFolder + "/" + name + "/type");
  int code = 0;
  return type >> code && code != 0;
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts(const std::string& root) {
  const std::string classFolder = root + "/sys/class/tty";
  const std::string byId = root + "/dev/serial/by-id";
  std::map<std::string, std::string> ids;  // ttyUSB0 -> its by-id link
  for (const std::string& link : Entries(byId)) {
    const std::string name = LinkedName(byId + "/" + link);
    if (!name.empty() && ids.count(name) == 0) ids[name] = byId + "/" + link;
  }
  std::vector<SerialPortEntry> ports;
  for (const std::string& name : Entries(classFolder)) {
    if (!IsPort(classFolder, name)) continue;
    const auto id = ids.find(name);
    ports.push_back({root + "/dev/" + name, id == ids.end() ? std::string() : id->second});
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.device < b.device; });
  return ports;
}
