#include "Form1Logic.h"

#include <optional>
#include <stdexcept>

#include "ListText.h"
#include "ReaderConnection.h"
#include "ReaderError.h"

Form1Logic::Form1Logic(Form1View& view, ReaderConnection& connection, Encoder encoder)
    : view_(view), connection_(connection), encoder_(std::move(encoder)) {}

void Form1Logic::stopPolling() {
  view_.stopPollTimer();
  view_.showIndicator(false);
  polling_ = false;
}

void Form1Logic::FormActivate() {
  view_.setHelpFile(HelpFile);
}

void Form1Logic::Button1Click() {
  stopPolling();
  connection_.OpenPort();  // a failure ends the handler here
  view_.clearList();
  connection_.WakeReader();
  view_.startPollTimer();
  polling_ = true;
  view_.setStatusText(connection_.StatusText());
}

void Form1Logic::Button4Click() {
  connection_.TurnOff();
  stopPolling();
}

void Form1Logic::SelectPort(int portNumber) {
  stopPolling();
  connection_.SelectPort(portNumber);
  view_.setStatusText(connection_.StatusText());
}

void Form1Logic::SelectSpeed(int speed) {
  stopPolling();
  connection_.SelectSpeed(speed);
  view_.setStatusText(connection_.StatusText());
}

void Form1Logic::AppendLine(const std::string& line) {
  view_.insertAtListEnd(AppendedText(view_.listEndsWithEmptyLine(), line));
}

void Form1Logic::Timer1Timer() {
  view_.setListFontSize(PollingFontSize);
  view_.showIndicator(!view_.indicatorShown());
  std::optional<std::string> line;
  try {
    line = connection_.Poll();
  } catch (const ReaderLost&) {
    // The device went away: the reader is off and the port closed; stop
    // polling as "Выключить" does, then the error display says why.
    stopPolling();
    throw;
  }
  if (line) {
    AppendLine(*line);
  }
  // Behind (replies came faster than one a poll): the older ones too, in
  // order, so that none waits long and none is lost.
  while (const auto more = connection_.CatchUp()) {
    AppendLine(*more);
  }
}

void Form1Logic::SpeedButton2Click() {
  view_.clearList();
}

void Form1Logic::SpeedButton3Click() {
  const std::string fileName = view_.askSaveFileName(SaveDialog1FileName, SaveDialog1FilterName);
  if (fileName.empty()) {
    return;
  }
  const std::string reason = view_.writeFile(fileName, encoder_(WithCrLf(view_.listText())));
  if (!reason.empty()) {
    throw std::runtime_error("Cannot create file \"" + fileName + "\". " + reason);
  }
}

void Form1Logic::SpeedButton1Click() {
  view_.showHelpContents();
}

void Form1Logic::SpeedButton4Click() {
  view_.showAboutBox();
}

void Form1Logic::Timer2Timer() {
  SpeedButton4Click();
}
