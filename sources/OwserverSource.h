#pragma once

#include <optional>
#include <string>

#include "BusPresence.h"
#include "KeySource.h"
#include "OwMessage.h"

// The 1-Wire bus through owserver, over its own network protocol: the bus
// is listed without owserver's cache (its /uncached tree) at every poll;
// a device that appears is a touch, one that is gone a removal. The CRC is
// the one the device holds, read from owserver once per touch.
//
// owserver away (stopped, restarted, the network down) is said once; the
// listing goes on being tried, and when owserver answers again its bus is
// compared with the one seen last: keys gone are removals, new ones touches.
class OwserverSource : public KeySource {
 public:
  static constexpr int kDefaultPort = 4304;

  // "HOST", "HOST:PORT" or "[V6ADDRESS]:PORT"; nothing for a bad one.
  static std::optional<OwserverSource> make(const std::string& address, Now now, std::string* error);

  void start() override;
  std::vector<KeyEvent> poll() override;
  void stop() override {}
  std::string port() const override { return "owserver"; }
  std::string describe() const override;

 private:
  OwserverSource(std::string host, int port, Now now);
  // One request on a connection of its own; nothing with *error set when
  // owserver cannot be reached or its answer is cut short.
  std::optional<OwMessage::Reply> ask(OwMessage::Type type, const std::string& path, std::string* error) const;
  void unreachable(const std::string& why);

  std::string host_;
  int port_;
  Now now_;
  BusPresence bus_;
  bool away_ = false;
};
