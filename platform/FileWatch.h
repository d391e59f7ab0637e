#pragma once

#include <string>

// Tells, with no timer, that a file may have changed: written and closed,
// replaced by another (renamed over it), or removed. An idle program keeps
// sleeping: it waits on fd() beside its other descriptors and wakes only
// when something happens to the file.
// Linux watches the file's folder (inotify), so that a file replaced by a
// new one, as editors and `mv` do, stays watched. Windows watches nothing
// yet: fd() is -1, and the file is looked at when something else wakes
// the program.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Readable when something happened to the file; -1 when nothing watches.
  int fd() const { return fd_; }
  // Takes what fd() holds: true when the file was touched since the last
  // call. Never blocks.
  bool changed();
  // Why the system watches nothing where it could (out of inotify
  // instances, say); empty when it watches, or never does (Windows).
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
  std::string name_;  // the file's name in its folder
};
