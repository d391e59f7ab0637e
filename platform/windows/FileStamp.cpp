#include "FileStamp.h"

#include <sys/stat.h>

#include "Utf16.h"

FileStamp StampOf(const std::string& path) {
  // Windows gives no inode: a file replaced by one of the same size and
  // second shows as the same. Rare for a hand-edited book.
  struct _stat64 st {};
  if (::_wstat64(Widen(path).c_str(), &st) != 0) return {};
  return {static_cast<unsigned long long>(st.st_dev), 0, st.st_size, st.st_mtime * 1000000000LL};
}
