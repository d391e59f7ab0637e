#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Access.h"

// When the book lets a key open the door: the rules on the indented lines
// under its key line (kestrova-keys(5)). A key with none opens at any time.
//   hours Mo-Fr 08:00-18:00, Sa 09:00-13:00
//   from 2026-01-01
//   until 2026-12-31
//   off
struct AccessRules {
  // Days and minutes of one hours range. A range whose end is at or before
  // its start runs past midnight: the part after midnight belongs to the
  // day it started on (endMinute is then past 24:00, up to 48:00).
  struct Hours {
    std::uint8_t days = 0;  // bit 0 Monday ... bit 6 Sunday
    int startMinute = 0;    // from 00:00, inclusive
    int endMinute = 0;      // exclusive; 24 * 60 is midnight at the end of the day
  };

  bool off = false;
  std::vector<Hours> hours;  // empty: any time of day; several lines add up
  std::optional<int> from;   // the first day it opens, as YYYYMMDD
  std::optional<int> until;  // the last day it opens, as YYYYMMDD

  bool any() const { return off || !hours.empty() || from || until; }
};

// Whether a line's first word makes it a rule: "hours", "from", "until",
// "off". None of them is a key name (those are hex digits and a dash or a
// dot), so a rule line is never a key line of a book that read before.
bool IsRuleWord(std::string_view word);

// Reads one rule line (without its indentation or trailing white space)
// into *rules. False with *error set to what is wrong, at the first fault.
bool ReadRule(std::string_view line, AccessRules* rules, std::string* error);

// The rules' verdict at a moment of the reader's local time (its calendar
// fields: tm_year, tm_mon, tm_mday, tm_wday, tm_hour, tm_min): None when
// they let the key open, else Off, NotYet, Expired or Hours, the first that
// holds in that order.
AccessReason JudgeRules(const AccessRules& rules, const std::tm& local);
