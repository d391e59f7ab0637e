#pragma once

#include <string>

// What tells one version of a file from another: rewritten in place (its
// size or time changes) or replaced by another file (its identity changes).
struct FileStamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = -1;
  long long modifiedNs = 0;

  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
  }
};

// The file's stamp; an empty one when it cannot be looked at. Links are
// followed, nothing is opened.
FileStamp StampOf(const std::string& path);
