/*
 * Tells why another user could change a file, looking at the file and then at its folder, since
 * whoever may write the folder can replace the file. An empty text means that nothing was found.
 */
#include "OthersCanWrite.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Folder(const std::string& file) {
  const auto slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

std::string Writers(const std::string& what, const struct stat& st, bool folder) {
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return what + " belongs to another user";
  // Sticky keeps others from renaming or deleting our file: mode 1777 passes here, 0777 does not.
  if (folder && (st.st_mode & S_ISVTX)) return {};
  if (st.st_mode & S_IWOTH) return what + " is writable by everyone";
  if (st.st_mode & S_IWGRP) return what + " is writable by its group";
  return {};
}

}  // namespace

std::string OthersCanWrite(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (std::string why = Writers(file, st, false); !why.empty()) return why;
  }
  const std::string folder = Folder(file);
  if (::stat(folder.c_str(), &st) == 0) return Writers("its folder " + folder, st, true);
  return {};
}
