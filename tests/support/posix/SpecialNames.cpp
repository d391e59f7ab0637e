/*
 * Makes a FIFO and a bound socket in the given folder and lists them with /dev/zero. A name is
 * listed only when its call succeeded, and the socket stays open until the destructor closes it.
 */
#include "SpecialNames.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

SpecialNames::SpecialNames(const std::string& folder) {
  if (::mkfifo((folder + "/fifo").c_str(), 0600) == 0) names_.push_back({folder + "/fifo", NamedFile::Kind::Fifo});
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/socket";
  // Copying one byte less than sun_path holds leaves the zeroed array's last byte as the
  // terminator.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    names_.push_back({path, NamedFile::Kind::Socket});
  }
  socket_ = fd;
  names_.push_back({EndlessDevice(), NamedFile::Kind::CharacterDevice});
}

SpecialNames::~SpecialNames() {
  if (socket_ >= 0) ::close(static_cast<int>(socket_));
}

std::string SpecialNames::EndlessDevice() {
  return "/dev/zero";
}

bool SpecialNames::ExecuteIsARight() {
  return true;
}
