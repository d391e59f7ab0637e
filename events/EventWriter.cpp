/*
 * Formats events as text, JSON lines or CSV behind one interface, with MakeEventWriter() choosing
 * the class by name. JSON and CSV come from EventRecord(); text is put together here from the
 * event's own fields. CsvRecord() fixes the set of columns, and the CSV header and rows both go
 * through it, so names and values line up.
 */
#include "EventWriter.h"

#include "EventRecord.h"


namespace {

std::string CsvField(const std::string& text) {
  // Quotes inside are doubled: 5" key, red becomes "5"" key, red".
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// The record of an event with the door's columns whether it was judged or
// not, or without them.
nlohmann::ordered_json CsvRecord(const KeyEvent& event, bool verdicts) {
  auto record = EventRecord(event);
  // Judged and unjudged events would otherwise give rows of different length. The nulls are
  // appended at the end, where EventRecord() puts the real values.
  if (!verdicts) {
    record.erase("access");
    record.erase("reason");
  } else if (!event.access) {
    record["access"] = nullptr;
    record["reason"] = nullptr;
  }
  return record;
}

std::string Verdict(const KeyEvent& event) {
  if (!event.access) return {};
  if (event.access->access == Access::Granted) return "  granted";
  return std::string("  denied (") + AccessReasonText(event.access->reason) + ")";
}

}  // namespace

std::unique_ptr<EventWriter> MakeEventWriter(const std::string& format, bool verdicts) {
  if (format == "text") return std::make_unique<TextWriter>();
  if (format == "json") return std::make_unique<JsonWriter>();
  if (format == "csv") return std::make_unique<CsvWriter>(verdicts);
  return nullptr;
}

std::string TextWriter::write(const KeyEvent& event) const {
  if (event.line) {
    return *event.line + Verdict(event) + "\n";
  }
  std::string text = EventKindText(event.kind);
  text.resize(8, ' ');
  if (event.kind == EventKind::Touch || event.kind == EventKind::Removal) {
    text += W1Name(event) + " " + TypeName(event.family).value_or("family " + HexByte(event.family));
    if (event.name) text += " " + *event.name;
  } else {
    text += event.device.empty() ? event.port : event.device;  // the door's own: no key
  }
  return text + Verdict(event) + "\n";
}

std::string JsonWriter::write(const KeyEvent& event) const {
  return EventJson(event) + "\n";
}

std::string CsvWriter::header() const {
  std::string header;
  const auto record = CsvRecord(KeyEvent{}, verdicts_);  // kept alive while items() walks it
  for (const auto& item : record.items()) {
    header += (header.empty() ? "" : ",") + item.key();
  }
  return header + "\r\n";
}

std::string CsvWriter::write(const KeyEvent& event) const {
  std::string row;
  bool first = true;
  const auto record = CsvRecord(event, verdicts_);
  for (const auto& item : record.items()) {
    // A flag, not a test for an empty row: a blank first value would leave the row empty and lose
    // its comma.
    row += (first ? "" : ",") + CsvField(FieldText(item.value()));
    first = false;
  }
  return row + "\r\n";
}
