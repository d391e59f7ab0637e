#pragma once

#include <memory>
#include <string>

#include "KeyEvent.h"

// Turns events into the text of one output format, a line (or a CSV row,
// with its line break) at a time.
class EventWriter {
 public:
  virtual ~EventWriter() = default;
  // What comes before the first event: CSV's header row, else nothing.
  virtual std::string header() const { return {}; }
  virtual std::string write(const KeyEvent& event) const = 0;
};

// "text", "json" or "csv"; nothing for another name. `verdicts`: a door
// judges the touches, and CSV has the columns for its verdict.
std::unique_ptr<EventWriter> MakeEventWriter(const std::string& format, bool verdicts = false);

// text: the window's line for a reader's reply; for a key seen on a bus,
// "touch   01-0000016b8e22 DS1990 Front door" (event, w1 name, type or
// family, name). An event the door judged ends in "  granted" or
// "  denied (REASON)".
class TextWriter : public EventWriter {
 public:
  std::string write(const KeyEvent& event) const override;
};

// json: JSON Lines, one record an event.
class JsonWriter : public EventWriter {
 public:
  std::string write(const KeyEvent& event) const override;
};

// csv: RFC 4180, a header row with the record's field names, CR LF line
// breaks, fields quoted where they hold a comma, a quote or a line break.
// With `verdicts`, every row has the access and reason columns too (empty
// for an event the door did not judge); without, no row has them.
class CsvWriter : public EventWriter {
 public:
  explicit CsvWriter(bool verdicts = false) : verdicts_(verdicts) {}
  std::string header() const override;
  std::string write(const KeyEvent& event) const override;

 private:
  bool verdicts_;
};
