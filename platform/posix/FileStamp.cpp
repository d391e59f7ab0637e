/*
 * Sums up a file's state for comparison: device, inode, size and nanosecond modification time.
 */
#include "FileStamp.h"

#include <sys/stat.h>

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}
