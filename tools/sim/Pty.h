#pragma once

#include <string>

// A pseudo-terminal pair. The device end (the slave, /dev/pts/N) is what a
// host program opens as its serial port; we talk through the master end.
// The slave stays open here too, so the master never sees a hang-up while
// the host closes and reopens the port.
class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&& other) noexcept;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens a pair with the device end in raw mode. False with *error set
  // when the system has no pseudo-terminal to give.
  bool open(std::string* error);
  void close();
  // Closes our end only: the host's end hangs up, as when an adapter is
  // pulled out.
  void hangUp();

  // Clears the device end's exclusive flag (TIOCEXCL) when no living
  // process holds the device's lock file: a host killed while it held the
  // port left the flag behind, and it would turn away the next host. True
  // when it cleared it.
  bool releaseLeftExclusive() const;

  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& devicePath() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};
