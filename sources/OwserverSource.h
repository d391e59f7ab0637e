#pragma once

#include <optional>
#include <set>
#include <string>

#include "BusPresence.h"
#include "KeySource.h"
#include "OwMessage.h"

// The 1-Wire bus through owserver, over its own network protocol: the bus
// is listed without owserver's cache (its /uncached tree) at every poll;
// a device that appears is a touch, one that is gone a removal. The CRC is
// the one the device holds, read from owserver once per touch. A device
// listed by an alias (owserver -a) is read through its "address", and its
// events carry its real ID.
//
// The first complete listing is the bus as it rests at the start: its
// devices are present, not touched (see BusPresence).
//
// owserver away (stopped, restarted, the network down, or an answer not
// whole within kRequestTime) is said once and makes the source away(); the
// listing goes on being tried, and when owserver answers again its bus is
// compared with the one seen last: keys gone are removals, new ones touches.
//
// Every request has one deadline, the connection included, however owserver
// sends its answer (keep-alive pings, a byte at a time); a stop that
// becomes ready ends it at once.
class OwserverSource : public KeySource {
 public:
  static constexpr int kDefaultPort = 4304;
  static constexpr std::chrono::milliseconds kRequestTime{5000};
  // A server that lists ever new entries that are no devices costs bounded
  // memory, requests and lines: entries remembered, entries asked about in
  // one poll, entries said by name in a run, and how often the rest is
  // counted aloud.
  static constexpr std::size_t kMaxEntries = 1024;
  static constexpr std::size_t kMaxLookupsPerPoll = 8;
  static constexpr std::size_t kMaxSaidByName = 10;
  static constexpr std::chrono::seconds kCountEvery{60};

  // Entries remembered now, for tests of the bound.
  std::size_t rememberedEntries() const { return aliases_.size(); }

  // "HOST", "HOST:PORT" or "[V6ADDRESS]:PORT"; nothing for a bad one.
  // `stop` becomes ready when the program is to stop (or is none).
  static std::optional<OwserverSource> make(const std::string& address, Now now, Waitable stop, std::string* error);

  void setInterval(std::chrono::milliseconds interval) { interval_ = interval; }
  // How long one request may take, the connection included.
  void setRequestTime(std::chrono::milliseconds time) { requestTime_ = time; }

  void start() override;
  std::vector<KeyEvent> poll() override;
  void stop() override { sayNoDeviceCount(true); }
  std::string port() const override { return "owserver"; }
  std::string describe() const override;
  NextLook next() const override { return {Waitable(), interval_}; }
  bool away() const override { return away_; }
  std::optional<std::vector<KeyEvent>> takeResting() override;

 private:
  OwserverSource(std::string host, int port, Now now, Waitable stop);
  // The CRC the device holds, where owserver tells it in time.
  std::optional<std::uint8_t> deviceCrc(const std::string& name, std::string* error) const;
  // One request on a connection of its own; nothing with *error set when
  // owserver cannot be reached or its answer is cut short.
  std::optional<OwMessage::Reply> ask(OwMessage::Type type, const std::string& path, std::string* error) const;
  void unreachable(const std::string& why);
  // *complete goes false when the alias is left for a later poll.
  std::optional<KeyEvent> aliasDevice(const std::string& alias, bool* slowRead, std::size_t* lookups, bool* complete);
  void sayNoDevice(const std::string& alias);
  void sayNoDeviceCount(bool atStop);

  std::string host_;
  int port_;
  Now now_;
  Waitable stop_;
  std::chrono::milliseconds interval_{400};
  std::chrono::milliseconds requestTime_{kRequestTime};
  BusPresence bus_;
  // What the entries that are no ROM ID stand for: alias -> its device, or
  // none. Only what the last listing named is kept, at most kMaxEntries.
  std::map<std::string, std::optional<KeyEvent>> aliases_;
  // Entries that are no device, said by name (at most kMaxSaidByName in a
  // run); past that they are counted, and the count said now and then.
  std::set<std::string> saidNoDevice_;
  std::size_t unsaidNoDevices_ = 0;
  std::chrono::steady_clock::time_point countSaidAt_{};
  bool away_ = false;
};
