/*
 * Pulls component ids out of a JSON text as nlohmann's SAX parser calls back token by token. The
 * reader knows its place from the nesting depth and a few flags: depth 1 is inside the outermost
 * object, 2 inside "cmps", 3 inside one component. A callback that returns false stops the parse,
 * with the reason in why. Ids gather in a set of the call's own and reach the caller once the
 * whole text has parsed.
 */
#include "EarlierConfig.h"

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A SAX reader that keeps only what it needs: no tree is built, so memory
// stays at the largest single key or string, and each token costs the same.
class Reader : public nlohmann::json_sax<json> {
 public:
  // Keeps references to prefix and giveUp, so both must outlive the reader.
  Reader(const std::string& prefix, Clock::time_point deadline, const std::function<bool()>& giveUp,
         std::set<std::string>* found)
      : prefix_(prefix), deadline_(deadline), giveUp_(giveUp), found_(found) {}

  std::string why;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (!tick()) return false;
    // Remembers whether the value that follows belongs to "cmps"; that value, plain or nested,
    // clears the flag again.
    if (depth_ == 1) {
      cmpsNext_ = name == "cmps";
    } else if (depth_ == 2 && inCmps_) {
      if (++components_ > EarlierConfigLimits::kMaxComponents) {
        return fail("more than " + std::to_string(EarlierConfigLimits::kMaxComponents) + " components");
      }
      component_ = name;
    } else if (depth_ == 3 && inCmps_ && inComponent_) {
      ++members_;
    }
    return true;
  }

  bool parse_error(std::size_t at, const std::string&, const nlohmann::detail::exception&) override {
    if (why.empty()) why = "no JSON (at byte " + std::to_string(at) + ")";
    return false;
  }

 private:
  bool value() {
    if (!tick()) return false;
    if (depth_ == 0) return fail("no JSON object");
    if (depth_ == 1) cmpsNext_ = false;
    return true;
  }

  bool open(bool object) {
    if (!tick()) return false;
    if (depth_ == 0 && !object) return fail("no JSON object");
    if (++depth_ > EarlierConfigLimits::kMaxDepth) {
      return fail("nested deeper than " + std::to_string(EarlierConfigLimits::kMaxDepth) + " levels");
    }
    // depth_ already counts the level just opened. An array under "cmps" leaves inCmps_ false, so
    // nothing in it is taken for a component.
    if (depth_ == 2) {
      inCmps_ = object && cmpsNext_;
      cmpsNext_ = false;
    } else if (depth_ == 3 && inCmps_ && object) {
      inComponent_ = true;
      members_ = 0;
    }
    return true;
  }

  bool close() {
    // Runs before depth_ drops, so it still names the level being closed. With prefix "touch_",
    // {"cmps":{"touch_A":{"p":1,"t":2}}} yields "A"; with "p" alone, members_ is 1 and nothing is
    // kept. An id equal to the bare prefix is passed over, as nothing would remain of it.
    if (depth_ == 3 && inComponent_) {
      inComponent_ = false;
      if (members_ >= 2 && component_.compare(0, prefix_.size(), prefix_) == 0 && component_.size() > prefix_.size()) {
        found_->insert(component_.substr(prefix_.size()));
      }
    }
    if (depth_ == 2) inCmps_ = false;
    --depth_;
    return true;
  }

  // The deadline and the caller's word, every few thousand tokens.
  bool tick() {
    // A text of fewer than 4096 counted tokens is read to its end without a look at the clock or
    // giveUp. Closing brackets are not counted.
    if (++tokens_ % 4096 != 0) return true;
    if (giveUp_ && giveUp_()) return fail("given up");
    if (Clock::now() > deadline_) return fail("too long to read");
    return true;
  }

  bool fail(std::string what) {
    why = std::move(what);
    return false;
  }

  const std::string& prefix_;
  Clock::time_point deadline_;
  const std::function<bool()>& giveUp_;
  std::set<std::string>* found_;
  std::size_t depth_ = 0;
  std::size_t tokens_ = 0;
  std::size_t components_ = 0;
  std::size_t members_ = 0;
  bool cmpsNext_ = false;
  bool inCmps_ = false;
  bool inComponent_ = false;
  std::string component_;
};

}  // namespace

bool ReadEarlierComponents(const std::string& text, const std::string& prefix, std::chrono::milliseconds budget,
                           const std::function<bool()>& giveUp, std::set<std::string>* found, std::string* why) {
  // Filled apart from *found, so a text that fails halfway adds nothing to it; on success the ids
  // join those already there.
  std::set<std::string> read;
  Reader reader(prefix, Clock::now() + budget, giveUp, &read);
  if (!json::sax_parse(text, &reader)) {
    *why = reader.why.empty() ? "no JSON" : reader.why;
    return false;
  }
  found->insert(read.begin(), read.end());
  return true;
}
