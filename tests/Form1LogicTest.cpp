// The main window's behaviour over a recording view and a serial line in
// memory: what each handler shows, the list's rules, the saved bytes.
#include <gtest/gtest.h>

#include <stdexcept>

#include "FakeSerialLine.h"
#include "Form1Logic.h"
#include "Guard.h"
#include "ListText.h"
#include "ReaderConnection.h"
#include "ReaderError.h"

namespace {

const std::vector<std::uint8_t> kReply{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08};
const std::string kLine = "  8   DS1990    111213141516    10";

// A window in memory: its state is what the handlers set.
struct RecordingView : Form1View {
  std::string status;
  bool indicator = false;
  bool timer = false;
  int fontSize = 0;
  std::string list;
  std::string helpFile;
  int helpShown = 0;
  int aboutShown = 0;
  std::string saveAnswer;
  std::vector<std::string> asked;  // file name and filter of each save dialog
  std::string written;             // the bytes of the last file written
  std::string writeRefusal;        // what writeFile says, when set

  void setStatusText(const std::string& text) override { status = text; }
  bool indicatorShown() const override { return indicator; }
  void showIndicator(bool shown) override { indicator = shown; }
  void startPollTimer() override { timer = true; }
  void stopPollTimer() override { timer = false; }
  void clearList() override { list.clear(); }
  void setListFontSize(int points) override { fontSize = points; }
  bool listEndsWithEmptyLine() const override { return list.empty() || list.back() == '\n'; }
  void insertAtListEnd(const std::string& text) override { list += text; }
  std::string listText() const override { return list; }
  std::string askSaveFileName(const std::string& fileName, const std::string& filter) override {
    asked.push_back(fileName + "|" + filter);
    return saveAnswer;
  }
  std::string writeFile(const std::string& fileName, const std::string& bytes) override {
    if (writeRefusal.empty()) written = fileName + ":" + bytes;
    return writeRefusal;
  }
  void setHelpFile(const std::string& file) override { helpFile = file; }
  void showHelpContents() override { ++helpShown; }
  void showAboutBox() override { ++aboutShown; }
};

void NoWait(std::chrono::milliseconds) {}

class Form1LogicTest : public ::testing::Test {
 protected:
  std::vector<std::string> log;
  FakeSerialLine line{&log};
  ReaderConnection connection{line, &NoWait};
  RecordingView view;
  Form1Logic form{view, connection, &Windows1251};

  void TurnOn() {
    form.Button1Click();
    ASSERT_TRUE(form.polling());
  }
  // What the error display would show for a handler.
  template <typename Handler>
  std::string Shown(Handler handler) {
    std::string shown = "(nothing)";
    Guarded(handler, [&shown](const std::string& text) { shown = text; });
    return shown;
  }
};

TEST_F(Form1LogicTest, TurnOnClearsTheListWakesTheReaderAndPolls) {
  view.list = "from an earlier run";
  TurnOn();
  EXPECT_EQ(view.list, "");
  EXPECT_EQ(view.status, " COM1, speed: 9600");
  EXPECT_TRUE(view.timer);
  EXPECT_FALSE(view.indicator);
  EXPECT_EQ(log.back(), "write 85");  // the wake byte

  // Each tick: the list's font to 12 points, the indicator inverted (shown
  // first), a reply becomes a line.
  line.queue(kReply);
  form.Timer1Timer();
  EXPECT_EQ(view.fontSize, 12);
  EXPECT_TRUE(view.indicator);
  EXPECT_EQ(view.list, kLine + "\n");
  form.Timer1Timer();
  EXPECT_FALSE(view.indicator);
  EXPECT_EQ(view.list, kLine + "\n");

  // Far behind: every waiting reply shows, in order, none lost.
  for (int i = 0; i < 5; ++i) line.queue(kReply);
  form.Timer1Timer();
  std::string five;
  for (int i = 0; i < 5; ++i) five += kLine + "\n";
  EXPECT_GE(view.list.size() + ReaderConnection::kMaxLag * (kLine.size() + 1), (kLine + "\n" + five).size());
  form.Timer1Timer();
  form.Timer1Timer();
  EXPECT_EQ(view.list, kLine + "\n" + five);
}

TEST_F(Form1LogicTest, AFailedTurnOnChangesNothingAndStaysIdle) {
  line.failOpen = true;
  view.list = "kept";
  EXPECT_EQ(Shown([&] { form.Button1Click(); }), "Hевозможно откpыть поpт COM1.");
  EXPECT_EQ(view.list, "kept");
  EXPECT_EQ(view.status, "");
  EXPECT_FALSE(view.timer);
  EXPECT_FALSE(form.polling());
}

// A turn-on that fails while the reader is on stops the polling first:
// the timer off and the indicator hidden before the error shows.
TEST_F(Form1LogicTest, AFailedTurnOnWhilePollingStopsPolling) {
  TurnOn();
  line.queue(kReply);
  form.Timer1Timer();
  ASSERT_TRUE(view.indicator);
  line.failOpen = true;
  EXPECT_EQ(Shown([&] { form.Button1Click(); }), "Hевозможно откpыть поpт COM1.");
  EXPECT_FALSE(view.timer);
  EXPECT_FALSE(view.indicator);
  EXPECT_FALSE(form.polling());
  EXPECT_EQ(view.list, kLine + "\n");
}

// Every item that ends polling: the timer off, the indicator hidden, the
// list kept, and the status text as the connection now says it.
TEST_F(Form1LogicTest, PortSpeedAndTurnOffEndPolling) {
  const struct {
    const char* item;
    void (Form1Logic::*handler)();
    const char* status;
    bool portOpen;
  } cases[] = {
      {"Выключить", &Form1Logic::Button4Click, " COM1, speed: 9600", false},
      {"COM1", &Form1Logic::com11Click, " COM1, speed: 9600", false},
      {"COM2", &Form1Logic::com21Click, " COM2, speed: 9600", false},
      {"9600", &Form1Logic::N96001Click, " COM1, speed: 9600", false},
      {"14400", &Form1Logic::N144001Click, " COM1, speed: 14400", false},
      {"19200", &Form1Logic::N192001Click, " COM1, speed: 19200", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    connection.SelectPort(1);
    connection.SelectSpeed(9600);
    TurnOn();
    line.queue(kReply);
    form.Timer1Timer();
    view.status = "before";
    (form.*c.handler)();
    EXPECT_FALSE(form.polling());
    EXPECT_FALSE(view.timer);
    EXPECT_FALSE(view.indicator);
    EXPECT_EQ(view.list, kLine + "\n");
    EXPECT_EQ(connection.isPortOpen(), c.portOpen);
    // "Выключить" leaves the status text as it was.
    EXPECT_EQ(view.status, c.handler == &Form1Logic::Button4Click ? "before" : c.status);
  }
}

TEST_F(Form1LogicTest, ALostDeviceStopsPollingAndSaysSo) {
  TurnOn();
  form.Timer1Timer();
  ASSERT_TRUE(view.indicator);
  line.lost = true;
  const std::string shown = Shown([&] { form.Timer1Timer(); });
  EXPECT_NE(shown.find("COM1"), std::string::npos) << shown;
  EXPECT_FALSE(form.polling());
  EXPECT_FALSE(view.timer);
  EXPECT_FALSE(view.indicator);
}

TEST_F(Form1LogicTest, CutKeepsPollingAndLinesKeepComing) {
  TurnOn();
  line.queue(kReply);
  form.Timer1Timer();
  form.SpeedButton2Click();
  EXPECT_EQ(view.list, "");
  EXPECT_TRUE(form.polling());
  line.queue(kReply);
  form.Timer1Timer();
  EXPECT_EQ(view.list, kLine + "\n");
}

TEST_F(Form1LogicTest, AppendKeepsWhatTheUserTyped) {
  const struct {
    const char* typed;
    const char* after;
  } cases[] = {
      {"", "L\n"},
      {"note", "note\nL"},
      {"note\n", "note\nL\n"},
      {"a\n\nb", "a\n\nb\nL"},
      {"\n", "\nL\n"},
  };
  for (const auto& c : cases) {
    view.list = c.typed;
    form.AppendLine("L");
    EXPECT_EQ(view.list, c.after) << "typed: " << c.typed;
  }
}

TEST_F(Form1LogicTest, SaveWritesTheListInWindows1251WithCrLf) {
  view.list = "  1   DS1990    111213141516    10\nтипед №1\n";
  view.saveAnswer = "C:\\keys.txt";
  form.SpeedButton3Click();
  EXPECT_EQ(view.asked, std::vector<std::string>{"ds1.txt|All files"});
  EXPECT_EQ(view.written, "C:\\keys.txt:  1   DS1990    111213141516    10\r\n"
                          "\xF2\xE8\xEF\xE5\xE4 \xB9" "1\r\n");

  // Cancelled: nothing written. Refused: the error display names the file.
  view.written.clear();
  view.saveAnswer.clear();
  form.SpeedButton3Click();
  EXPECT_EQ(view.written, "");
  view.saveAnswer = "C:\\locked.txt";
  view.writeRefusal = "Access is denied";
  EXPECT_EQ(Shown([&] { form.SpeedButton3Click(); }), "Cannot create file \"C:\\locked.txt\". Access is denied.");
}

TEST_F(Form1LogicTest, HelpAboutAndActivation) {
  form.FormActivate();
  EXPECT_EQ(view.helpFile, "KestrovaDemo.HLP");
  form.SpeedButton1Click();
  EXPECT_EQ(view.helpShown, 1);
  form.SpeedButton4Click();
  form.Timer2Timer();
  EXPECT_EQ(view.aboutShown, 2);
  // Neither the help nor the About box touches polling.
  TurnOn();
  form.Timer2Timer();
  EXPECT_TRUE(form.polling());
  EXPECT_TRUE(view.timer);
}

TEST(ListTextTest, ErrorBoxAddsADotAfterACharacterAboveTheDot) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"Hевозможно откpыть поpт COM2", "Hевозможно откpыть поpт COM2."},
      {"порт", "порт."},
      {"Failed", "Failed."},
      {"Done.", "Done."},
      {"Stop!", "Stop!"},
      {"(none)", "(none)"},
      {"x-", "x-"},
      {"a/b/", "a/b/."},
      {"№", "№."},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(ListTextTest, GuardShowsWhatAHandlerThrows) {
  std::vector<std::string> shown;
  const auto show = [&shown](const std::string& text) { shown.push_back(text); };
  Guarded([] { throw std::runtime_error("broken"); }, show);
  Guarded([] { throw 42; }, show);
  Guarded([] {}, show);
  EXPECT_EQ(shown, (std::vector<std::string>{"broken.", "Unknown error."}));
}

TEST(ListTextTest, FileTextHasCrLfBreaks) {
  EXPECT_EQ(WithCrLf(""), "");
  EXPECT_EQ(WithCrLf("a\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(WithCrLf("a\r\nb"), "a\r\nb");  // already CR LF: kept, not doubled
  EXPECT_EQ(WithCrLf("\n\n"), "\r\n\r\n");
  EXPECT_EQ(WithCrLf("a\rb"), "a\rb");  // a lone CR is the user's
  EXPECT_EQ(WithCrLf("\r\na\n"), "\r\na\r\n");  // a list that begins with a break
  EXPECT_EQ(WithCrLf("\r\n"), "\r\n");
  EXPECT_EQ(WithCrLf("a\r"), "a\r");
}

TEST(ListTextTest, Windows1251) {
  const struct {
    const char* utf8;
    const char* cp1251;
  } cases[] = {
      {"plain ASCII 0x7F\x7F", "plain ASCII 0x7F\x7F"},
      {"АБВ эюя", "\xC0\xC1\xC2 \xFD\xFE\xFF"},
      {"Ёё№", "\xA8\xB8\xB9"},
      {"Ђ€™©", "\x80\x88\x99\xA9"},
      {"Ґґ", "\xA5\xB4"},
      {"中😀", "??"},            // not in the code page
      {"\xD0", "?"},             // cut short
      {"\xFF" "a", "?a"},        // not UTF-8
      {"\xE2\x84" "a", "?a"},  // cut short before an ASCII letter
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1251(c.utf8), c.cp1251) << c.utf8;
}

// Every character of the code page's upper half, from the code page as
// published (0x98 has none), to its byte.
TEST(ListTextTest, Windows1251HasEveryCharacterOfItsUpperHalf) {
  const std::string upperHalf =
      "\u0402\u0403\u201A\u0453\u201E\u2026\u2020\u2021\u20AC\u2030\u0409\u2039\u040A\u040C\u040B\u040F"
      "\u0452\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u2122\u0459\u203A\u045A\u045C\u045B\u045F\u00A0"
      "\u040E\u045E\u0408\u00A4\u0490\u00A6\u00A7\u0401\u00A9\u0404\u00AB\u00AC\u00AD\u00AE\u0407\u00B0"
      "\u00B1\u0406\u0456\u0491\u00B5\u00B6\u00B7\u0451\u2116\u0454\u00BB\u0458\u0405\u0455\u0457\u0410"
      "\u0411\u0412\u0413\u0414\u0415\u0416\u0417\u0418\u0419\u041A\u041B\u041C\u041D\u041E\u041F\u0420"
      "\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E\u042F\u0430"
      "\u0431\u0432\u0433\u0434\u0435\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E\u043F\u0440"
      "\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E\u044F";
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) {
    if (b != 0x98) bytes += static_cast<char>(b);
  }
  EXPECT_EQ(Windows1251(upperHalf), bytes);
}

}  // namespace
