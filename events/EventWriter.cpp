#include "EventWriter.h"

#include "EventRecord.h"

namespace {

std::string CsvField(const std::string& text) {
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

}  // namespace

std::unique_ptr<EventWriter> MakeEventWriter(const std::string& format) {
  if (format == "text") return std::make_unique<TextWriter>();
  if (format == "json") return std::make_unique<JsonWriter>();
  if (format == "csv") return std::make_unique<CsvWriter>();
  return nullptr;
}

std::string TextWriter::write(const KeyEvent& event) const {
  if (event.line) {
    return *event.line + "\n";
  }
  std::string text = EventKindText(event.kind);
  text.resize(8, ' ');
  text += W1Name(event) + " " + TypeName(event.family).value_or("family " + HexByte(event.family));
  if (event.name) text += " " + *event.name;
  return text + "\n";
}

std::string JsonWriter::write(const KeyEvent& event) const {
  return EventJson(event) + "\n";
}

std::string CsvWriter::header() const {
  std::string header;
  const auto record = EventRecord(KeyEvent{});  // kept alive while items() walks it
  for (const auto& item : record.items()) {
    header += (header.empty() ? "" : ",") + item.key();
  }
  return header + "\r\n";
}

std::string CsvWriter::write(const KeyEvent& event) const {
  std::string row;
  bool first = true;
  const auto record = EventRecord(event);
  for (const auto& item : record.items()) {
    row += (first ? "" : ",") + CsvField(FieldText(item.value()));
    first = false;
  }
  return row + "\r\n";
}
