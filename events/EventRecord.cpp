/*
 * Builds one ordered JSON record for an event and derives the other forms from it. EventRecord()
 * fills the fields, RecordJson() writes them as a line, and RecordColumnsOf() takes the line and
 * the separate columns from a single record, so they agree. ordered_json keeps insertion order, so
 * the order of the assignments is the order of the fields in the output.
 */
#include "EventRecord.h"

using nlohmann::ordered_json;

namespace {

template <typename T>
ordered_json OrNull(const std::optional<T>& value) {
  // Both branches are spelled as ordered_json because the conditional needs one type for a value
  // and for null.
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

const char* EventKindText(EventKind kind) {
  switch (kind) {
    case EventKind::Removal:
      return "removal";
    case EventKind::Exit:
      return "exit";
    case EventKind::DoorOpen:
      return "door_open";
    case EventKind::DoorClosed:
      return "door_closed";
    case EventKind::HeldOpen:
      return "held_open";
    case EventKind::ForcedOpen:
      return "forced_open";
    case EventKind::Touch:
      break;
  }
  return "touch";
}

const char* AccessText(Access access) {
  return access == Access::Granted ? "granted" : "denied";
}

const char* AccessReasonText(AccessReason reason) {
  switch (reason) {
    case AccessReason::None:
      return "";
    case AccessReason::Unknown:
      return "unknown";
    case AccessReason::Off:
      return "off";
    case AccessReason::Hours:
      return "hours";
    case AccessReason::NotYet:
      return "not_yet";
    case AccessReason::Expired:
      return "expired";
    case AccessReason::BadCrc:
      return "bad_crc";
    case AccessReason::LockedOut:
      return "locked_out";
  }
  return "";
}

ordered_json EventRecord(const KeyEvent& event) {
  ordered_json record;
  record["time"] = IsoLocalTime(event.time);
  record["event"] = EventKindText(event.kind);
  record["port"] = event.port;
  record["device"] = event.device;
  record["number"] = OrNull(event.number);
  record["family"] = HexByte(event.family);
  record["type"] = OrNull(TypeName(event.family));
  record["serial"] = SerialHex(event);
  record["crc"] = HexByte(event.crc);
  record["crc_ok"] = event.crcOk;
  record["w1"] = W1Name(event);
  record["name"] = OrNull(event.name);
  record["line"] = OrNull(event.line);
  record["id"] = event.id;
  // An unjudged event has neither field, unlike a granted one, whose reason is present and null.
  if (event.access) {
    record["access"] = AccessText(event.access->access);
    const AccessReason reason = event.access->reason;
    record["reason"] = reason == AccessReason::None ? ordered_json(nullptr) : ordered_json(AccessReasonText(reason));
  }
  return record;
}

std::string RecordJson(const ordered_json& record) {
  // The -1 keeps the output on one line. With the default error handler dump() would throw on
  // bytes that are not UTF-8.
  return record.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string EventJson(const KeyEvent& event) {
  return RecordJson(EventRecord(event));
}

namespace {

std::optional<std::string> StringOrNothing(const ordered_json& record, const char* field) {
  const auto found = record.find(field);
  // A missing field and a null one give the same answer, so unjudged and granted events both end
  // up without a reason.
  if (found == record.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

RecordColumns RecordColumnsOf(const KeyEvent& event) {
  const ordered_json record = EventRecord(event);
  RecordColumns columns;
  columns.json = RecordJson(record);
  columns.event = record.at("event").get<std::string>();
  columns.type = StringOrNothing(record, "type");
  columns.w1 = record.at("w1").get<std::string>();
  columns.access = StringOrNothing(record, "access");
  columns.reason = StringOrNothing(record, "reason");
  return columns;
}

std::string FieldText(const ordered_json& value) {
  if (value.is_null()) return {};
  // Without this branch a string would keep its JSON quotes and escapes: Ann would come out as
  // "Ann".
  if (value.is_string()) return value.get<std::string>();
  return RecordJson(value);
}
