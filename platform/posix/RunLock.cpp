#include "RunLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The one rule: the folder systemd made for the unit (RuntimeDirectory=,
// handed on as $RUNTIME_DIRECTORY, the first of them); else root's own
// /run/kestrova-read whatever the environment says; else a folder of ours in
// the user's runtime folder ($XDG_RUNTIME_DIR, which logind gives every
// session of the user alike); else one in /tmp named by the user's id.
struct Place {
  std::string folder;
  bool made = false;  // made by systemd: never made here
};

Place Chosen() {
  if (const char* unit = std::getenv("RUNTIME_DIRECTORY"); unit != nullptr && *unit == '/') {
    std::string first(unit);
    return {first.substr(0, first.find(':')), true};
  }
  if (::geteuid() == 0) return {"/run/kestrova-read", false};
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    return {std::string(runtime) + "/kestrova-read", false};
  }
  return {"/tmp/kestrova-read-" + std::to_string(::geteuid()), false};
}

std::string Parent(const std::string& folder) {
  const std::size_t slash = folder.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool Passing(int error) { return error == ENOSPC || error == EDQUOT || error == ENOMEM || error == EMFILE || error == ENFILE; }

// Why ST (of WHAT, named NAME) may be changed by another user, or empty.
// A parent may be root's; one that others may write must be sticky, so
// that no one but our user renames or deletes what is ours in it.
std::string Unsafe(const struct stat& st, const std::string& name, bool parent) {
  const uid_t me = ::geteuid();
  if (st.st_uid != me && !(parent && st.st_uid == 0)) {
    return name + " is another user's (uid " + std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(parent && (st.st_mode & S_ISVTX) != 0)) {
    return name + " can be written by others (mode " + Mode(st.st_mode) + ")";
  }
  return "";
}

RunLockOutcome Refuse(std::string* why, const std::string& reason, const std::string& todo) {
  *why = reason + ": " + todo;
  return RunLockOutcome::Unsafe;
}

RunLockOutcome Failed(std::string* why, const std::string& what, int error, const std::string& todo) {
  *why = what + " (" + std::strerror(error) + ")";
  if (Passing(error)) return RunLockOutcome::Busy;
  *why += ": " + todo;
  return RunLockOutcome::Unsafe;
}

}  // namespace

std::string RunLock::Folder() { return Chosen().folder; }

RunLockOutcome RunLock::take(const std::string& name, std::string* why) {
  why->clear();
  const Place place = Chosen();
  const std::string& folder = place.folder;
  const std::string own = "give the reader a runtime folder of its own (RuntimeDirectory= in its unit, or "
                          "XDG_RUNTIME_DIR)";
  const std::string parent = Parent(folder);
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0) return Failed(why, "the run lock's folder " + parent + " cannot be read", errno, own);
  if (const std::string unsafe = Unsafe(st, parent, true); !unsafe.empty()) {
    return Refuse(why, "the run lock's folder " + folder + " is in " + unsafe,
                  place.made ? own : "point XDG_RUNTIME_DIR at a folder of this user's, or unset it");
  }
  if (!place.made && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return Failed(why, "the run lock's folder " + folder + " cannot be made", errno, own);
  }
  // Looked at by name first (another user's folder may not open for us at
  // all), then again as opened, so that nothing swapped between counts.
  const auto check = [&](const struct stat& found) {
    if (!S_ISDIR(found.st_mode)) {
      return Refuse(why, "the run lock's folder " + folder + " is no folder (a link or a file)",
                    "remove it (rm " + folder + ") and start again");
    }
    if (const std::string unsafe = Unsafe(found, "the run lock's folder " + folder, false); !unsafe.empty()) {
      return Refuse(why, unsafe,
                    found.st_uid != ::geteuid() ? "remove it (rm -r " + folder + ") and start again"
                                                : "make it this user's alone (chmod 0700 " + folder + ")");
    }
    return RunLockOutcome::Taken;
  };
  if (::lstat(folder.c_str(), &st) != 0) return Failed(why, "the run lock's folder " + folder + " cannot be read", errno, own);
  if (const RunLockOutcome looked = check(st); looked != RunLockOutcome::Taken) return looked;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return Failed(why, "the run lock's folder " + folder + " cannot be opened", errno, own);
  const auto close = [dir] { ::close(dir); };
  if (::fstat(dir, &st) != 0) {
    const int error = errno;
    close();
    return Failed(why, "the run lock's folder " + folder + " cannot be read", error, own);
  }
  if (const RunLockOutcome opened = check(st); opened != RunLockOutcome::Taken) {
    close();
    return opened;
  }
  // O_NOFOLLOW and the owner's check on what was opened: a link or a file
  // someone else put there is never locked, even in a folder of ours.
  const std::string file = folder + "/" + name;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  const int openError = errno;
  close();
  if (fd < 0) {
    if (openError == ELOOP) return Refuse(why, file + " is a link", "remove it (rm " + file + ") and start again");
    if (openError == EISDIR) {
      return Refuse(why, file + " is no file of this user's", "remove it (rm -r " + file + ") and start again");
    }
    return Failed(why, file + " cannot be made", openError, own);
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return Refuse(why, file + " is no file of this user's", "remove it (rm " + file + ") and start again");
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      *why = file + " is in use by another program of this user";
      return RunLockOutcome::Busy;
    }
    return Failed(why, file + " cannot be locked", error, own);
  }
  file_ = file;
  held_ = fd;
  return RunLockOutcome::Taken;
}

RunLock::~RunLock() {
  if (held_ >= 0) ::close(static_cast<int>(held_));
}
