#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "KeyEvent.h"

// An event as a record: its fields in their fixed order, with JSON's types
// (null where a field has no value). The JSON and CSV writers, the hook's
// standard input and environment and the MQTT payload all come from it.
//   time event port device number family type serial crc crc_ok w1 name line id
// and, for an event the door judged, access reason (reason null when
// granted).
nlohmann::ordered_json EventRecord(const KeyEvent& event);

// The event's kind as the records write it: "touch", "removal"; the door's
// "exit", "door_open", "door_closed", "held_open", "forced_open".
const char* EventKindText(EventKind kind);

// The door's verdict as the records write it: "granted", "denied";
// "unknown", "off", "hours", "not_yet", "expired", "bad_crc",
// "locked_out", and nothing for None.
const char* AccessText(Access access);
const char* AccessReasonText(AccessReason reason);

// One JSON object on one line, without its line break. UTF-8 passes
// through; bytes that are no UTF-8 become U+FFFD.
std::string EventJson(const KeyEvent& event);
std::string RecordJson(const nlohmann::ordered_json& record);

// The event's record made once, for a table that keeps it: the record's
// JSON (as EventJson writes it) and the fields that have columns of their
// own beside it, each as the record has it (nothing where the record has
// null, or no such field).
struct RecordColumns {
  std::string json;
  std::string event;
  std::optional<std::string> type;
  std::string w1;
  std::optional<std::string> access;  // for an event the door judged
  std::optional<std::string> reason;  // for one it denied
};
RecordColumns RecordColumnsOf(const KeyEvent& event);

// A field of the record as plain text: strings as they are, numbers in
// decimal, true/false, and null as nothing.
std::string FieldText(const nlohmann::ordered_json& value);
