#pragma once

#include <nlohmann/json.hpp>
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

// A field of the record as plain text: strings as they are, numbers in
// decimal, true/false, and null as nothing.
std::string FieldText(const nlohmann::ordered_json& value);
