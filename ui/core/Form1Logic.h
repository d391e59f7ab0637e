#pragma once

#include <functional>
#include <string>

#include "Form1View.h"

class ReaderConnection;

// What the main window does, with no toolkit: its handlers, named after
// their component and event, drive the reader connection and tell the view
// what to show. A handler that fails throws (ReaderError, or a
// std::runtime_error for a file that cannot be written); the view's
// guard hands that to the error display and the window goes on in Idle.
class Form1Logic {
 public:
  // The window's caption and fixed texts.
  static constexpr const char* Caption = "Kestrova";
  static constexpr const char* HelpFile = "KestrovaDemo.HLP";
  static constexpr const char* SaveDialog1FileName = "ds1.txt";
  static constexpr const char* SaveDialog1FilterName = "All files";
  static constexpr int Timer1Interval = 400;      // ms
  static constexpr int Timer2Interval = 300000;   // ms
  static constexpr int PollingFontSize = 12;      // points

  // Turns the list's text (UTF-8) into the saved file's bytes' encoding:
  // the system's 8-bit code page.
  using Encoder = std::function<std::string(const std::string&)>;

  Form1Logic(Form1View& view, ReaderConnection& connection, Encoder encoder);

  // Polling: the reader on and Timer1 running; Idle otherwise.
  bool polling() const { return polling_; }

  void Button1Click();
  void Button4Click();
  void SpeedButton2Click();
  void SpeedButton1Click();
  void Timer1Timer();
  void SpeedButton3Click();
  void N96001Click() { SelectSpeed(9600); }
  void com11Click() { SelectPort(1); }
  void com21Click() { SelectPort(2); }
  void N144001Click() { SelectSpeed(14400); }
  void N192001Click() { SelectSpeed(19200); }
  void SpeedButton4Click();
  void Timer2Timer();
  void FormActivate();

  // Appends one line to the list as its new last line.
  void AppendLine(const std::string& line);

 private:
  void stopPolling();
  void SelectPort(int portNumber);
  void SelectSpeed(int speed);

  Form1View& view_;
  ReaderConnection& connection_;
  Encoder encoder_;
  bool polling_ = false;
};
