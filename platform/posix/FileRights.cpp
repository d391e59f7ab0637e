#include "FileRights.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// A group another user may be in: one with members of its own, or one that
// is not its owner's own group.
bool GroupOfOthers(gid_t gid, uid_t owner) {
  if (const group* g = ::getgrgid(gid); g != nullptr && g->gr_mem != nullptr && g->gr_mem[0] != nullptr) return true;
  const passwd* user = ::getpwuid(owner);
  return user == nullptr || user->pw_gid != gid;
}

std::string Why(const std::string& path, const struct stat& st) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    return path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & S_IWOTH) != 0) return path + " can be written by every user";
  if ((st.st_mode & S_IWGRP) != 0 && GroupOfOthers(st.st_gid, st.st_uid)) {
    return path + " can be written by its group (gid " + std::to_string(st.st_gid) + ")";
  }
  return {};
}

}  // namespace

std::string OthersMayChange(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  const std::string file = resolved;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  if (std::string why = Why(file, st); !why.empty()) return why;
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = slash == 0 ? "/" : file.substr(0, slash);
  if (::stat(folder.c_str(), &st) != 0) return {};
  // A sticky folder (/tmp) lets no other user replace a file he does not own.
  if ((st.st_mode & S_ISVTX) != 0 && st.st_uid == 0) return {};
  return Why(folder, st);
}
