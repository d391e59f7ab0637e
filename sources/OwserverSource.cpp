#include "OwserverSource.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "Diagnostics.h"
#include "HostPort.h"
#include "Net.h"

namespace {

using Clock = std::chrono::steady_clock;

// The device with the CRC it holds, which may not be its own.
KeyEvent WithCrc(KeyEvent device, std::uint8_t crc) {
  device.crcOk = crc == device.crc;
  device.crc = crc;
  return device;
}

// The system's words for an owserver return code (a negated errno).
std::string ReturnCodeText(std::int32_t ret) {
  if (ret < 0 && ret > -4096) return std::strerror(-ret);
  return "return code " + std::to_string(ret);
}

}  // namespace

std::optional<OwserverSource> OwserverSource::make(const std::string& address, Now now, Waitable stop,
                                                   std::string* error) {
  const auto parsed = HostPort::parse(address, kDefaultPort, error);
  if (!parsed) return std::nullopt;
  return OwserverSource(parsed->host, parsed->port, std::move(now), stop);
}

OwserverSource::OwserverSource(std::string host, int port, Now now, Waitable stop)
    : host_(std::move(host)), port_(port), now_(std::move(now)), stop_(stop) {}

std::string OwserverSource::describe() const {
  return "owserver " + HostPort{host_, port_}.describe();
}

std::optional<OwMessage::Reply> OwserverSource::ask(OwMessage::Type type, const std::string& path,
                                                     std::string* error) const {
  const auto deadline = Clock::now() + requestTime_;
  Net::Connection connection(stop_);
  if (!connection.connect(host_, port_, deadline, error)) return std::nullopt;
  const auto request = OwMessage::Request(type, path);
  if (!connection.send(request.data(), request.size(), error)) return std::nullopt;
  OwMessage::ReplyReader reader;
  for (;;) {
    std::uint8_t buffer[4096];
    const std::size_t got = connection.receive(buffer, sizeof buffer, deadline, error);
    if (got == 0) return std::nullopt;
    switch (reader.add(buffer, got)) {
      case OwMessage::ReplyReader::State::NeedMore: continue;
      case OwMessage::ReplyReader::State::Bad: *error = "an answer that is no owserver message"; return std::nullopt;
      case OwMessage::ReplyReader::State::Done: return reader.reply();
    }
  }
}

std::optional<std::uint8_t> OwserverSource::deviceCrc(const std::string& name, std::string* error) const {
  const auto crc = ask(OwMessage::kRead, "/uncached/" + name + "/crc8", error);
  if (!crc || crc->ret < 0) return std::nullopt;
  char* end = nullptr;
  const unsigned long value = std::strtoul(crc->payload.c_str(), &end, 16);
  if (end == crc->payload.c_str() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

void OwserverSource::unreachable(const std::string& why) {
  if (!away_) {
    Diagnostics::Warning(describe() + ": " + why + "; trying again");
    away_ = true;
  }
}

void OwserverSource::start() {}

std::vector<KeyEvent> OwserverSource::poll() {
  std::string error;
  const auto listing = ask(OwMessage::kDirAll, "/uncached", &error);
  if (!listing) {
    if (!Net::Stopped(stop_)) unreachable(error);  // a stop is no trouble to say
    return {};
  }
  if (listing->ret < 0) {
    unreachable("it answered " + ReturnCodeText(listing->ret));
    return {};
  }
  if (away_) {
    Diagnostics::Info(describe() + ": back");
    away_ = false;
  }
  const auto time = now_();
  std::map<std::string, KeyEvent> listed;
  // After one slow read, the other new devices wait for the next poll: a
  // bus of devices that never answer costs one time-out a poll.
  bool slowRead = false;
  // Whether this listing names every device: one left for a later poll
  // makes it incomplete, and the bus at the start is taken from a
  // complete one.
  bool complete = true;
  // Every device the listing names, told or not: the bus at the start is
  // what the first listing names (see BusPresence).
  std::set<std::string> named;
  for (const std::string& name : OwMessage::DeviceEntries(listing->payload)) {
    auto device = KeyFromOwfsName(name);
    if (!device) continue;
    named.insert(name);
    if (!bus_.knows(name)) {
      if (slowRead) {
        complete = false;
        continue;
      }
      const auto started = Clock::now();
      // The CRC the device itself holds; without it, the one worked out.
      if (const auto crc = deviceCrc(name, &error)) *device = WithCrc(*device, *crc);
      slowRead = Clock::now() - started >= requestTime_ / 2;
    }
    listed.emplace(name, std::move(*device));
  }
  const std::vector<std::string> aliases = OwMessage::AliasEntries(listing->payload);
  // What this listing no longer names is forgotten: asked again if it comes back.
  const std::set<std::string> listedAliases(aliases.begin(), aliases.end());
  for (auto it = aliases_.begin(); it != aliases_.end();) {
    it = listedAliases.count(it->first) != 0 ? std::next(it) : aliases_.erase(it);
  }
  std::size_t lookups = 0;
  for (const std::string& alias : aliases) {
    if (auto device = aliasDevice(alias, &slowRead, &lookups, &complete)) listed.emplace(alias, std::move(*device));
    // An entry known to be no device is no name of the bus's.
    if (const auto known = aliases_.find(alias); known == aliases_.end() || known->second) named.insert(alias);
  }
  sayNoDeviceCount(false);
  for (auto& [name, device] : listed) {
    device.port = port();
    device.device = HostPort{host_, port_}.describe();
  }
  auto events = bus_.update(listed, complete, &named);
  for (KeyEvent& event : events) event.time = time;
  return events;
}

std::optional<std::vector<KeyEvent>> OwserverSource::takeResting() {
  return bus_.takeResting();
}

// An alias stands for the device whose "address" it answers, read once
// while it is listed: what owserver answers about an entry does not change
// while it runs.
std::optional<KeyEvent> OwserverSource::aliasDevice(const std::string& alias, bool* slowRead, std::size_t* lookups,
                                                    bool* complete) {
  if (const auto known = aliases_.find(alias); known != aliases_.end()) return known->second;
  // Read at a later poll: after a slow read, past the poll's share of
  // requests, or while as many entries as we keep are remembered.
  if (*slowRead || *lookups >= kMaxLookupsPerPoll || aliases_.size() >= kMaxEntries) {
    *complete = false;
    return std::nullopt;
  }
  ++*lookups;
  const auto started = Clock::now();
  std::string error;
  const auto reply = ask(OwMessage::kRead, "/uncached/" + alias + "/address", &error);
  *slowRead = Clock::now() - started >= requestTime_ / 2;
  if (!reply) {  // no answer: tried again at the next poll
    *complete = false;
    return std::nullopt;
  }
  std::optional<KeyEvent> device;
  if (const auto address = reply->ret >= 0 ? OwMessage::ParseAddress(reply->payload) : std::nullopt) {
    if (auto key = KeyFromOwfsName(address->first)) device = WithCrc(*key, address->second);
  }
  if (!device) sayNoDevice(alias);
  aliases_.emplace(alias, device);
  return device;
}

void OwserverSource::sayNoDevice(const std::string& alias) {
  if (saidNoDevice_.count(alias) != 0) return;  // once a run
  if (saidNoDevice_.size() < kMaxSaidByName) {
    saidNoDevice_.insert(alias);
    Diagnostics::Warning(describe() + ": the entry " + Diagnostics::Excerpt(alias, 40) +
                         " is no device it can read; it is left out");
    return;
  }
  ++unsaidNoDevices_;
}

// A flood of entries that are no devices is said as a count, at most once
// every kCountEvery, and what is left at the end.
void OwserverSource::sayNoDeviceCount(bool atStop) {
  const auto now = Clock::now();
  if (unsaidNoDevices_ == 0 || (!atStop && now - countSaidAt_ < kCountEvery)) return;
  Diagnostics::Warning(describe() + ": " + std::to_string(unsaidNoDevices_) +
                       " more entries that are no devices were left out");
  unsaidNoDevices_ = 0;
  countSaidAt_ = now;
}
