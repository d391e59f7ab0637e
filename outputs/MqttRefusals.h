#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "Backoff.h"
#include "SaidOnce.h"

// What the broker refuses (an ACL, a quota), for the publisher's thread:
// each reason said once, until the broker takes the events it refused;
// that is said once for each time events were refused. Refused events go
// again on the same connection a back-off after the try that refused them
// ended (see schedule()); it doubles up to its most and starts again once
// none is refused.
class MqttRefusals {
 public:
  using Clock = std::chrono::steady_clock;

  MqttRefusals(std::string brokerName, Backoff backoff);

  // `what` was refused for `why`; `journal`: refused events wait there.
  void say(const std::string& what, const std::string& why, bool journal);
  // An event was refused: said, and with `retry` another try is due once
  // this one ends.
  void eventRefused(const std::string& why, bool journal, bool retry);
  // An event was taken, `left` refused ones still waiting.
  void eventTaken(std::size_t left);
  // The next try is timed from the end of this one (`idle`: everything has
  // gone and been answered).
  void schedule(bool idle);
  // A new connection: the refused events go with it, none due after.
  void newConnection();
  // A retry is due now: true once for it.
  bool retryDue();
  // When the next retry is due; none while it is the epoch.
  Clock::time_point retryAt() const { return retryAt_; }

 private:
  std::string brokerName_;
  SaidOnce said_{Diagnostics::Priority::Warning, 8};
  bool eventsRefused_ = false;
  Clock::time_point retryAt_{};
  bool pending_ = false;  // refused on this try: the next is due once it ends
  Backoff backoff_;
};
