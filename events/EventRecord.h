#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "KeyEvent.h"

// An event as a record: its fields in their fixed order, with JSON's types
// (null where a field has no value). The JSON and CSV writers, the hook's
// standard input and environment and the MQTT payload all come from it.
//   time event port device number family type serial crc crc_ok w1 name line
nlohmann::ordered_json EventRecord(const KeyEvent& event);

// The event's kind as the records write it: "touch" or "removal".
const char* EventKindText(EventKind kind);

// One JSON object on one line, without its line break. UTF-8 passes
// through; bytes that are no UTF-8 become U+FFFD.
std::string EventJson(const KeyEvent& event);
std::string RecordJson(const nlohmann::ordered_json& record);

// A field of the record as plain text: strings as they are, numbers in
// decimal, true/false, and null as nothing.
std::string FieldText(const nlohmann::ordered_json& value);
