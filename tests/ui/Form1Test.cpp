// The main window, driven through its real widgets on the offscreen
// platform, with a simulated reader on a pseudo-terminal.
#include <sys/resource.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <csignal>

#include "HelpWindow.h"
#include "MemoLines.h"
#include "UiRig.h"
#include "WithoutRootsFileRights.h"

// Works one window end to end: clicks, keys and menu actions go in through child widgets found by
// name, and results are read from the list, the status panel, the timers and what the rig records.
// Each test gets a new rig with its window shown and active, so no window state carries over. A
// reply written with rig->Send becomes a line only when a poll reads it. Tests therefore turn
// polling on first, then either let Timer1 poll or wait for the bytes and call its handler
// themselves.
class Form1Test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<UiRig> rig;

  void Show() {
    rig->form->show();
    // Activation is asked for and then awaited, because key shortcuts such as F1 work only in the
    // active window.
    QApplication::setActiveWindow(rig->form.get());
    QVERIFY(QTest::qWaitForWindowActive(rig->form.get()));
  }
  void TurnOn() {
    QTest::mouseClick(Child<QPushButton>(*rig->form, "Button1"), Qt::LeftButton);
    // A failed check here leaves only this helper: the test is marked as failed, but its remaining
    // steps still run.
    QVERIFY(rig->errors.isEmpty());
  }
  // One tick of the polling timer.
  void Poll() { rig->app.guard([this] { rig->form->Timer1Timer(); }); }
  // One tick once the reply sent has reached the line.
  void Tick() {
    // Without the wait a poll could run before the bytes are readable and find nothing or only
    // part of a reply. The count is that of one reply, so tests send and tick one reply at a time.
    QVERIFY2(Arrived(static_cast<int>(kKeyReply.size())), "the reply never reached the line");
    Poll();
  }
  // Blocks are joined by a line feed, so a list whose last block is empty ends in "\n".
  QString MemoText() const { return Child<QPlainTextEdit>(*rig->form, "Memo3")->toPlainText(); }
  // The bytes the port holds that nobody has read yet.
  int Unread() const { return ::Unread(rig->pty.slave()); }
  // Waits, up to two seconds, until the port holds `count` unread bytes:
  // what the reader wrote has reached the line.
  bool Arrived(int count) const { return ArrivedUnread(rig->pty.slave(), count); }

 private slots:
  void init() {
    rig = std::make_unique<UiRig>();
    Show();
  }
  void cleanup() { rig.reset(); }

  void startState() {
    TForm1& form = *rig->form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Kestrova"));
    QCOMPARE(form.centralWidget()->size(), QSize(436, 333));
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QCOMPARE(form.statusPanelText(), QString());
    QVERIFY(Child<QLabel>(form, "Image1")->isHidden());
    // An empty document still has one block, so 1 here means no lines.
    QCOMPARE(Child<QPlainTextEdit>(form, "Memo3")->document()->blockCount(), 1);
    QCOMPARE(MemoText(), QString());
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QCOMPARE(Child<QTimer>(form, "Timer1")->interval(), 400);
    QVERIFY(Child<QTimer>(form, "Timer2")->isActive());
    // In milliseconds: 300000 is five minutes.
    QCOMPARE(Child<QTimer>(form, "Timer2")->interval(), 300000);
    QVERIFY(!rig->connection->isPortOpen());

    // The components by name, with their texts.
    const struct {
      const char* name;
      QString text;
    } labels[] = {{"TM", "№"}, {"Label1", "Тип DS"}, {"Label2", "Serial number"}, {"Label3", "CRC"}};
    for (const auto& label : labels) {
      auto* widget = form.findChild<QLabel*>(label.name);
      // The name serves as the failure message, which tells which row of the table has no widget.
      QVERIFY2(widget, label.name);
      QCOMPARE(widget->text(), label.text);
    }
    QCOMPARE(form.findChild<QPushButton*>("Button1")->text(), QStringLiteral("Включить"));
    QCOMPARE(form.findChild<QPushButton*>("Button4")->text(), QStringLiteral("Выключить"));
    QCOMPARE(Child<QPushButton>(form, "Button1")->geometry(), QRect(8, 88, 75, 33));
    QCOMPARE(Child<QPlainTextEdit>(form, "Memo3")->geometry(), QRect(88, 80, 329, 217));
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton2")->toolTip(), QStringLiteral("Cut window"));
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton3")->toolTip(), QStringLiteral("Save window"));
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton1")->toolTip(), QStringLiteral("Help"));
    QCOMPARE(form.findChild<QToolButton*>("SpeedButton4")->toolTip(), QString());
  }

  void menuAsDesigned() {
    TForm1& form = *rig->form;
    QStringList menus;
    // Flattens the menu tree to one string per menu, "name=text: name=text, ...", so that a single
    // comparison covers names, texts and order.
    for (QAction* top : Child<QMenuBar>(form, "MainMenu1")->actions()) {
      QStringList items;
      for (QAction* item : top->menu()->actions()) {
        items << item->objectName() + "=" + item->text();
        QVERIFY(!item->isCheckable());
        QVERIFY(item->isEnabled() && item->isVisible());
      }
      menus << top->menu()->objectName() + "=" + top->text() + ": " + items.join(", ");
    }
    QCOMPARE(menus, (QStringList{
                        "port1=Port: com11=COM1, com21=COM2",
                        "speed1=Speed: N96001=9600, N144001=14400, N192001=19200",
                        "N1=Справка: N2=О программе, F11=Вызов справки ",
                    }));
    QCOMPARE(Child<QAction>(form, "F11")->shortcut(), QKeySequence(Qt::Key_F1));
  }

  void turnOnReadsKeysAndTurnOffStops() {
    TForm1& form = *rig->form;
    // Text put in beforehand shows that turning on empties the list.
    Child<QPlainTextEdit>(form, "Memo3")->setPlainText(QStringLiteral("from an earlier run"));
    TurnOn();
    QCOMPARE(MemoText(), QString());
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 9600"));
    QVERIFY(Child<QTimer>(form, "Timer1")->isActive());
    // Compared before any reply is sent: one byte is all that turning on has written to the line
    // so far.
    QCOMPARE(rig->Received(), std::vector<std::uint8_t>{0x55});

    // The real timer: each reply becomes a line, and the indicator blinks.
    rig->Send(kKeyReply);
    QTRY_COMPARE_WITH_TIMEOUT(MemoText(), kKeyLine + "\n", 3000);
    auto second = kKeyReply;
    // Byte 7 decides the type column: 0x0C gives DS1996, where the unchanged reply gives DS1990.
    // The other columns come out as before.
    second[7] = 0x0C;
    rig->Send(second);
    // Two lines make three blocks, because the break after the last line opens an empty one. The
    // second line is therefore block 1, counted from 0.
    QTRY_COMPARE_WITH_TIMEOUT(Child<QPlainTextEdit>(form, "Memo3")->document()->blockCount(), 3, 3000);
    QCOMPARE(Child<QPlainTextEdit>(form, "Memo3")->document()->findBlockByNumber(1).text(),
             QStringLiteral("  8   DS1996    111213141516    10"));
    QCOMPARE(Child<QPlainTextEdit>(form, "Memo3")->font().pointSize(), 12);

    // With the real timer stopped and the indicator hidden, the two direct calls below are the
    // only things that can toggle it, from a known start.
    Child<QTimer>(form, "Timer1")->stop();
    Child<QLabel>(form, "Image1")->hide();
    form.Timer1Timer();
    QVERIFY(!Child<QLabel>(form, "Image1")->isHidden());  // shown on one tick...
    form.Timer1Timer();
    QVERIFY(Child<QLabel>(form, "Image1")->isHidden());  // ...hidden on the next
    // Started again so that Button4 has a running timer to stop.
    Child<QTimer>(form, "Timer1")->start();

    QTest::mouseClick(Child<QPushButton>(form, "Button4"), Qt::LeftButton);
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QVERIFY(Child<QLabel>(form, "Image1")->isHidden());
    QVERIFY(!rig->connection->isPortOpen());
    // Turning off leaves the port and speed in the status panel.
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 9600"));
  }

  void missingPortShowsTheErrorAndChangesNothing() {
    // Replaces the rig from init() with one whose port path does not exist. The new rig is built
    // before the old one is destroyed, so both exist for a moment.
    rig = std::make_unique<UiRig>("/nonexistent/kestrova-tty");
    Show();
    TForm1& form = *rig->form;
    Child<QPlainTextEdit>(form, "Memo3")->setPlainText(QStringLiteral("kept"));
    QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
    QCOMPARE(rig->errors.size(), 1);
    QCOMPARE(rig->errors[0].caption, QStringLiteral("Kestrova"));
    QCOMPARE(rig->errors[0].text, QStringLiteral("Hевозможно откpыть поpт COM1."));
    QCOMPARE(MemoText(), QStringLiteral("kept"));
    // A failed opening leaves the panel empty; the menu choice further down fills it even though
    // no port is open.
    QCOMPARE(form.statusPanelText(), QString());
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QVERIFY(!rig->connection->isPortOpen());

    // COM2 after a choice from the Port menu; the window goes on.
    Child<QAction>(form, "com21")->trigger();
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM2, speed: 9600"));
    QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
    // The errors list keeps growing, so the second failure is entry 1 and must name the newly
    // chosen port.
    QCOMPARE(rig->errors.size(), 2);
    QCOMPARE(rig->errors[1].text, QStringLiteral("Hевозможно откpыть поpт COM2."));
  }

  // Each row is one run of errorBoxText. A period is added after a letter or a digit, in either
  // alphabet, while an empty message or one already closed by punctuation stays as it is.
  void errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("digit") << "Hевозможно откpыть поpт COM2" << "Hевозможно откpыть поpт COM2.";
    QTest::newRow("cyrillic") << "порт" << "порт.";
    QTest::newRow("letter") << "Failed" << "Failed.";
    QTest::newRow("dot") << "Done." << "Done.";
    QTest::newRow("bang") << "Stop!" << "Stop!";
    QTest::newRow("paren") << "(none)" << "(none)";
    QTest::newRow("minus") << "x-" << "x-";
    // A slash is the one sign in this table that still gets a period, unlike the bracket and the
    // minus above.
    QTest::newRow("slash") << "a/b/" << "a/b/.";
  }
  void errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(AppServices::errorBoxText(message), shown);
  }

  void portOrSpeedChoiceStopsPolling() {
    TForm1& form = *rig->form;
    TurnOn();
    rig->Send(kKeyReply);
    Tick();
    // Chosen while polling is on: the new speed is shown at once, but the port is closed and has
    // to be turned on again.
    Child<QAction>(form, "N144001")->trigger();
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QVERIFY(Child<QLabel>(form, "Image1")->isHidden());
    QVERIFY(!rig->connection->isPortOpen());
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 14400"));
    QCOMPARE(MemoText(), kKeyLine + "\n");  // the list stays

    Child<QAction>(form, "N192001")->trigger();
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 19200"));
    // The port and the speed are kept apart: choosing a port leaves the speed at 19200.
    Child<QAction>(form, "com11")->trigger();
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 19200"));
    Child<QAction>(form, "N96001")->trigger();
    QCOMPARE(form.statusPanelText(), QStringLiteral(" COM1, speed: 9600"));
  }

  void cutWhilePollingKeepsPolling() {
    TForm1& form = *rig->form;
    TurnOn();
    rig->Send(kKeyReply);
    Tick();
    QTest::mouseClick(Child<QToolButton>(form, "SpeedButton2"), Qt::LeftButton);
    QCOMPARE(MemoText(), QString());
    QVERIFY(Child<QTimer>(form, "Timer1")->isActive());
    rig->Send(kKeyReply);
    Tick();
    // Exactly one line: the cut list starts again from its beginning, with no blank line left
    // over.
    QCOMPARE(MemoText(), kKeyLine + "\n");
  }

  // 40 replies 50 ms apart against a poll every 400 ms, on the test's own
  // timeline: every reply becomes a line, in order, and a poll that is
  // behind shows several, so the list is never more than kMaxLag behind.
  void aBurstOfRepliesShowsEveryLineInOrder() {
    TForm1& form = *rig->form;
    TurnOn();
    Child<QTimer>(form, "Timer1")->stop();  // the polls come from the timeline
    const auto shown = [this] { return MemoText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); };
    QStringList sent;
    int unread = 0;  // bytes written to the line and not polled yet
    // Simulated time, with no real delay between steps. Replies go out at 0, 50, ... 1950, which
    // makes 40, and polls run at 400, 800, ... 2800, which makes 7. The polls after 1950 are there
    // to work off what is left.
    for (int ms = 0; ms <= 2800; ms += 50) {
      if (ms < 2000) {
        auto reply = kKeyReply;
        // Byte 8 is the key number, shown in hexadecimal: the tenth reply gives "A" and the last,
        // number 40, gives "28". sent is extended only after both uses of its size, so the reply
        // and the expected line get the same number.
        reply[8] = static_cast<std::uint8_t>(sent.size() + 1);
        rig->Send(reply);
        // A reply is 9 bytes long.
        unread += 9;
        sent << QStringLiteral("  %1   DS1990    111213141516    10")
                    .arg(QString::number(sent.size() + 1, 16).toUpper());
      }
      if (ms > 0 && ms % 400 == 0) {
        // Sending comes before polling within a step, so the first poll, at 400, faces 9 replies
        // or 81 bytes. Waiting for all of them keeps the result independent of how fast the line
        // delivers.
        QVERIFY2(Arrived(unread), "the replies never reached the line");
        rig->app.guard([&form] { form.Timer1Timer(); });
        // Takes over what the poll left in the port, so the next wait expects that remainder plus
        // the 72 bytes of the next 8 replies.
        unread = Unread();
        // Checked after every poll, not only at the end: with 9 replies sent, at least 9 - kMaxLag
        // lines must already be there.
        QVERIFY2(shown().size() + static_cast<int>(ReaderConnection::kMaxLag) >= sent.size(),
                 qPrintable(QStringLiteral("at %1 ms: %2 of %3 lines").arg(ms).arg(shown().size()).arg(sent.size())));
      }
    }
    QCOMPARE(shown(), sent);
    QVERIFY(rig->errors.isEmpty());
  }

  // L stands for the line of the key that arrives. Text that is empty or ends in a break gets the
  // line and a break after it; other text gets a break first and none after the line, so the list
  // ends the way it did before.
  void appendKeepsWhatTheUserTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    QTest::newRow("empty list") << "" << "L\n";
    QTest::newRow("typed, no line break") << "note" << "note\nL";
    QTest::newRow("typed, line break") << "note\n" << "note\nL\n";
    QTest::newRow("empty line in between") << "a\n\nb" << "a\n\nb\nL";
  }
  // What the user typed while the reader is on, and a key that arrives: its
  // line goes at the end by the list's rule, the caret after it.
  void appendKeepsWhatTheUserTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, after);
    QPlainTextEdit* memo = Child<QPlainTextEdit>(*rig->form, "Memo3");
    TurnOn();
    // Typed only after turning on, which would otherwise clear it.
    memo->setPlainText(typed);
    // Moves the caret away from the end, so that finding it there later is the work of the append.
    memo->moveCursor(QTextCursor::Start);
    rig->Send(kKeyReply);
    Tick();
    // Every capital L is replaced, so the typed texts in the table must not contain one.
    QCOMPARE(memo->toPlainText(), QString(after).replace(QLatin1Char('L'), kKeyLine));
    // characterCount() includes the separator of the last block, so the last position a caret can
    // take is one less.
    QCOMPARE(memo->textCursor().position(), memo->document()->characterCount() - 1);
  }

  void saveWritesTheListWithCrLf() {
    TForm1& form = *rig->form;
    TurnOn();
    // The third number, 0x1A, shows that the list and the file use hexadecimal: it is saved as
    // "1A", not 26.
    for (const int number : {0x01, 0x02, 0x1A}) {
      auto reply = kKeyReply;
      reply[8] = static_cast<std::uint8_t>(number);
      rig->Send(reply);
      Tick();
    }
    QTemporaryDir dir;
    rig->saveAnswer = dir.filePath("keys.txt");
    QTest::mouseClick(Child<QToolButton>(form, "SpeedButton3"), Qt::LeftButton);
    QCOMPARE(rig->saveRequests.size(), 1);
    QCOMPARE(rig->saveRequests[0].fileName, QStringLiteral("ds1.txt"));
    QCOMPARE(rig->saveRequests[0].filter, QStringLiteral("All files (*)"));
    QFile file(rig->saveAnswer);
    // Opened without the Text flag, so the carriage returns reach the comparison as they were
    // written.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("  1   DS1990    111213141516    10\r\n"
                                        "  2   DS1990    111213141516    10\r\n"
                                        "  1A   DS1990    111213141516    10\r\n"));
    QVERIFY(rig->errors.isEmpty());

    // Cancelling the dialog writes nothing.
    rig->saveAnswer.clear();
    // The cleared saveAnswer is how the rig plays a cancelled dialog.
    QTest::mouseClick(Child<QToolButton>(form, "SpeedButton3"), Qt::LeftButton);
    QVERIFY(rig->errors.isEmpty());
  }

  void aFailedSaveLeavesTheOldFileWhole() {
    QTemporaryDir dir;
    const QString path = dir.filePath("ds1.txt");
    {
      // The inner block closes the file, and so flushes it, before the save begins.
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old list\r\n");
    }
    // 200 characters, well over the 64 bytes allowed below.
    Child<QPlainTextEdit>(*rig->form, "Memo3")->setPlainText(QString(200, QLatin1Char('x')));
    rig->saveAnswer = path;

    // The system refuses files over 64 bytes: the write fails half way.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ would end the test program by default. When it is ignored, the write beyond the
    // limit fails with an error the program can handle.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one stays, which lets an ordinary user raise the
    // soft limit again.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    QTest::mouseClick(Child<QToolButton>(*rig->form, "SpeedButton3"), Qt::LeftButton);
    // Limit and handler are put back before the first check, because a failed check returns at
    // once and would leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(rig->errors.size(), 1);
    QVERIFY2(rig->errors[0].text.startsWith("Cannot create file"), qPrintable(rig->errors[0].text));
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old list\r\n"));
    // The list in the window survives too, so the user can save it elsewhere.
    QCOMPARE(Child<QPlainTextEdit>(*rig->form, "Memo3")->toPlainText().size(), 200);
    // A half-written copy left under another visible name would show up in this listing.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"ds1.txt"});
  }

  // Saving never turns a FIFO or a folder into a regular file, and a FIFO
  // that nobody reads is an error box, not a window that hangs.
  void savingOntoAFifoWritesThroughAndAFolderIsRefused() {
    QTemporaryDir dir;
    const QByteArray fifo = dir.filePath("pipe").toLocal8Bit();
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    Child<QPlainTextEdit>(*rig->form, "Memo3")->setPlainText(QStringLiteral("a\nb"));
    rig->saveAnswer = QString::fromLocal8Bit(fifo);
    QTest::mouseClick(Child<QToolButton>(*rig->form, "SpeedButton3"), Qt::LeftButton);
    // Nobody has the FIFO open for reading yet. A blocking open for writing would wait here
    // without end, so getting as far as this check is part of the test.
    QCOMPARE(rig->errors.size(), 1);
    rig->errors.clear();

    // O_NONBLOCK lets the reading end open at once without a writer. It must be open before the
    // second save, which then has someone to write to.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    QTest::mouseClick(Child<QToolButton>(*rig->form, "SpeedButton3"), Qt::LeftButton);
    char buf[256];
    // The save has finished by now, and its few bytes wait in the pipe as long as this end stays
    // open, so one read gets them all.
    const ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    QVERIFY(rig->errors.isEmpty());
    // A failed read gives -1, which QByteArray would take as "up to the terminating zero" of a
    // buffer never filled; it is raised to 0 instead. The list had no final break and the output
    // has none either.
    QCOMPARE(QByteArray(buf, static_cast<int>(std::max<ssize_t>(n, 0))), QByteArray("a\r\nb"));
    // Still there and still not a regular file: the save wrote through the FIFO and did not
    // replace it.
    QVERIFY(QFileInfo(rig->saveAnswer).exists() && !QFileInfo(rig->saveAnswer).isFile());

    rig->saveAnswer = dir.path();
    QTest::mouseClick(Child<QToolButton>(*rig->form, "SpeedButton3"), Qt::LeftButton);
    QCOMPARE(rig->errors.size(), 1);
    QVERIFY(QFileInfo(dir.path()).isDir());
  }

  void aWritableFileInAFolderWeMayNotWriteIsSavedInPlace() {
    // Root is not held back by permission bits, so the protected folder would prove nothing in a
    // run as root. Declared first, this object outlives the temporary folder.
    const WithoutRootsFileRights asAUser;
    QVERIFY(asAUser.holds());
    QTemporaryDir dir;
    const QString path = dir.filePath("ds1.txt");
    {
      QFile old(path);
      QVERIFY(old.open(QIODevice::WriteOnly));
    }
    // Read and search only: no new file can be created beside the old one or renamed over it, so
    // writing into the existing file is the way left.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    Child<QPlainTextEdit>(*rig->form, "Memo3")->setPlainText(QStringLiteral("key"));
    rig->saveAnswer = path;
    QTest::mouseClick(Child<QToolButton>(*rig->form, "SpeedButton3"), Qt::LeftButton);
    // The right to write comes back before the checks, so QTemporaryDir can remove the folder even
    // when one of them fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(rig->errors.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("key"));
  }

  // A pulled adapter: polling stops as "Выключить" stops it, and one error
  // box names the port.
  void aLostDeviceStopsPollingWithOneErrorBox() {
    TForm1& form = *rig->form;
    TurnOn();
    rig->Send(kKeyReply);
    Tick();
    // One line has been read by now, so the loss hits a connection that was working.
    rig->pty.hangUp();
    // Polls by hand and ends as soon as Timer1 is off; a further poll after that is not part of
    // the case.
    for (int i = 0; i < 2 && Child<QTimer>(form, "Timer1")->isActive(); ++i) Poll();  // within a poll or two
    QCOMPARE(rig->errors.size(), 1);
    QCOMPARE(rig->errors[0].caption, QStringLiteral("Kestrova"));
    QCOMPARE(rig->errors[0].text, QStringLiteral("Потеряна связь с по\u0070том COM1."));
    QVERIFY(!Child<QTimer>(form, "Timer1")->isActive());
    QVERIFY(Child<QLabel>(form, "Image1")->isHidden());
    QVERIFY(!rig->connection->isPortOpen());
    // Lines read before the loss stay in the list.
    QCOMPARE(MemoText(), kKeyLine + QLatin1Char('\n'));
  }

  // The help window and the About box never keep the program alive.
  void closingTheMainWindowEndsTheProgramWithOtherWindowsOpen() {
    HelpWindowViewer viewer(rig->form.get());
    bool ended = false;
    // Runs as soon as exec() has started its loop. The closing is queued before the About box
    // opens, because SpeedButton4Click blocks; the shot then fires inside the box's loop with all
    // three windows open.
    QTimer::singleShot(0, [&] {
      viewer.showContents(HelpService::helpDocument(QStringLiteral("KestrovaDemo.HLP")));
      QTimer::singleShot(50, [&] { rig->form->close(); });
      rig->form->SpeedButton4Click();  // the About box, modal, until the end
    });
    // Turns a program that stays alive into exit code 1 after five seconds, instead of a test that
    // hangs.
    QTimer::singleShot(5000, [&] {
      if (!ended) QCoreApplication::exit(1);
    });
    const int code = QApplication::exec();
    ended = true;
    QCOMPARE(code, 0);
  }

  // A window shown but never activated (no window manager) has its help
  // file all the same: show() delivers the show event at once, activation
  // comes later from the event loop, which does not run here.
  void helpIsThereBeforeTheWindowIsActive() {
    // The window from init() is already active and has its help file, so this needs a second rig
    // whose form was never shown.
    UiRig other;
    QVERIFY(other.app.help().helpFile().isEmpty());
    other.form->show();
    QVERIFY(!other.form->isActiveWindow());
    QCOMPARE(other.app.help().helpFile(), QStringLiteral("KestrovaDemo.HLP"));
  }

  void helpOpensAtItsContents() {
    TForm1& form = *rig->form;
    QCOMPARE(rig->app.help().helpFile(), QStringLiteral("KestrovaDemo.HLP"));  // set on activation
    QTest::keyClick(&form, Qt::Key_F1);
    // The same key with the list as its target: the text field must not keep F1 for itself.
    QTest::keyClick(Child<QPlainTextEdit>(form, "Memo3"), Qt::Key_F1);
    QTest::mouseClick(Child<QToolButton>(form, "SpeedButton1"), Qt::LeftButton);
    Child<QAction>(form, "F11")->trigger();
    // Four ways in, four equal entries: the .HLP name leads to an HTML document among the
    // program's Qt resources.
    QCOMPARE(rig->helpShown, QStringList(4, ":/help/KestrovaDemo.html"));
    QFile document(rig->helpShown[0]);
    QVERIFY(document.open(QIODevice::ReadOnly));
    QVERIFY(document.readAll().contains("name=\"contents\""));

    // A help file that names no document is an error, shown as any other.
    rig->app.help().setHelpFile("Missing.HLP");
    // The failure is reported twice over, by the false result and by an error box.
    QVERIFY(!rig->app.help().helpCommand(HelpService::HELP_CONTENTS, 0));
    QCOMPARE(rig->errors.size(), 1);
    QCOMPARE(rig->errors[0].text, QStringLiteral("Cannot find the help file Missing.HLP."));
  }

  void aThrowingHandlerReachesTheErrorDisplayOnly() {
    // guard() keeps the exception from leaving the call and passes its text on as an error, with
    // the closing period added.
    rig->app.guard([] { throw std::runtime_error("broken"); });
    rig->app.guard([] { throw 42; });  // not even an exception class
    QCOMPARE(rig->errors.size(), 2);
    QCOMPARE(rig->errors[0].text, QStringLiteral("broken."));
    QCOMPARE(rig->errors[0].caption, QStringLiteral("Kestrova"));
    // A thrown int carries no message, so a fixed text takes its place.
    QCOMPARE(rig->errors[1].text, QStringLiteral("Unknown error."));
  }
};

QTEST_MAIN(Form1Test)
#include "Form1Test.moc"
