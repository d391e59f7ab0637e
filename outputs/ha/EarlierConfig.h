#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <string>

// Reads the device config an earlier run left on the broker: the ids under
// "cmps" that begin with `prefix` and whose component holds two members or
// more, with `prefix` taken off. The text is anyone's who may publish
// there, so it is read in one pass, in time linear in its length, and
// given up (false, *why set) past kMaxDepth levels of nesting, past
// kMaxComponents components, past `budget`, when `giveUp` says so (looked
// at every few thousand tokens), or at text that is no JSON object.
struct EarlierConfigLimits {
  static constexpr std::size_t kMaxDepth = 16;
  static constexpr std::size_t kMaxComponents = 10000;
};

bool ReadEarlierComponents(const std::string& text, const std::string& prefix, std::chrono::milliseconds budget,
                           const std::function<bool()>& giveUp, std::set<std::string>* found, std::string* why);
