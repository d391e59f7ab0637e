// The About box: opened from the toolbar, the menu and the five-minute
// timer, closed by OK and Enter, and its two links.
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "LinkLabel.h"
#include "UiRig.h"

// Drives a modal dialog through the widgets of a rig that is built anew for each test. Opening the
// box blocks until it closes, so WhileOpen queues the checks on a timer first and opens
// afterwards; the checks run inside the dialog's own event loop and have to close it. Link clicks
// are judged by the URLs the rig collects in openedUrls, and unexpected error boxes by its errors
// list.
class AboutBoxTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<UiRig> rig;

  // Runs `open`, which should show the box modally; `inside` runs while it
  // is open and must close it. False when the box never opened.
  bool WhileOpen(const std::function<void()>& open, const std::function<void()>& inside) {
    bool seen = false;
    // Queued before open(), since nothing after that call runs until the box has closed. The
    // lambda uses seen and inside by reference, so open() must block for longer than the 50 ms.
    QTimer::singleShot(50, [&] {
      seen = rig->about->isVisible() && rig->about->isModal();
      inside();
      if (rig->about->isVisible()) {
        rig->about->reject();  // keep the test going if `inside` did not close it
        seen = false;
      }
    });
    open();
    return seen;
  }

 private slots:
  void init() {
    rig = std::make_unique<UiRig>();
    rig->form->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig->form.get()));
  }
  void cleanup() { rig.reset(); }

  void looksAsDesigned() {
    TAboutBox& box = *rig->about;
    QVERIFY(box.isHidden());
    QCOMPARE(box.windowTitle(), QStringLiteral("About Kestrova"));
    QCOMPARE(box.size(), QSize(298, 228));
    // Equal minimum and maximum sizes mean the user cannot resize the box.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QCOMPARE(Child<QLabel>(box, "ProductName")->text(), QStringLiteral("Kestrova"));
    QCOMPARE(Child<QLabel>(box, "Version")->text(), QStringLiteral("Version 1.0 - demo"));
    const QString comments = Child<QLabel>(box, "Comments")->text();
    QCOMPARE(comments, QStringLiteral("Cчитыватель  ключей  iButton  (Touch  Memory) "));
    // The Cyrillic letter looks the same on screen, so the code unit is checked too: 0x43, not
    // 0x421.
    QCOMPARE(comments.at(0).unicode(), ushort('C'));  // a Latin capital C
    QVERIFY(Child<QPushButton>(box, "OKButton")->isDefault());
    QVERIFY(!Child<QLabel>(box, "ProgramIcon")->pixmap().isNull());
    QVERIFY(Child<LinkLabel>(box, "Label1")->text().endsWith("@example.org"));
    QVERIFY(Child<LinkLabel>(box, "Label2")->text().startsWith("https://www.example.org/"));
  }

  void opensFromTheButtonTheMenuAndTheTimer() {
    TForm1& form = *rig->form;
    // The last way emits timeout by name, which runs whatever is connected to Timer2 without
    // waiting for its interval.
    const std::function<void()> ways[] = {
        [&] { QTest::mouseClick(Child<QToolButton>(form, "SpeedButton4"), Qt::LeftButton); },
        [&] { Child<QAction>(form, "N2")->trigger(); },
        [&] { QMetaObject::invokeMethod(Child<QTimer>(form, "Timer2"), "timeout"); },  // a tick, now
    };
    // All rounds use the same box, so each must leave it hidden before the next one opens it.
    for (const auto& open : ways) {
      QVERIFY(WhileOpen(open, [&] { QTest::mouseClick(Child<QPushButton>(*rig->about, "OKButton"), Qt::LeftButton); }));
      QVERIFY(rig->about->isHidden());
    }
    // Enter presses OK.
    QVERIFY(WhileOpen([&] { form.SpeedButton4Click(); },
                      [&] { QTest::keyClick(rig->about.get(), Qt::Key_Return); }));
    QVERIFY(rig->about->isHidden());
    QVERIFY(rig->errors.isEmpty());
    QVERIFY(Child<QTimer>(form, "Timer2")->isActive());  // never stopped or reset
  }

  void aTimerTickWhileOpenChangesNothing() {
    TForm1& form = *rig->form;
    QVERIFY(WhileOpen([&] { form.Timer2Timer(); },
                      [&] {
                        form.Timer2Timer();  // returns at once: no second showing
                        QVERIFY(rig->about->isVisible());
                        QTest::mouseClick(Child<QPushButton>(*rig->about, "OKButton"), Qt::LeftButton);
                      }));
    QVERIFY(rig->errors.isEmpty());
  }

  void pollingGoesOnWhileOpen() {
    TForm1& form = *rig->form;
    // Turned on before the box opens, because a modal box keeps mouse clicks from the main window.
    QTest::mouseClick(Child<QPushButton>(form, "Button1"), Qt::LeftButton);
    QVERIFY(Child<QTimer>(form, "Timer1")->isActive());
    QVERIFY(WhileOpen([&] { form.SpeedButton4Click(); },
                      [&] {
                        rig->Send(kKeyReply);
                        // If the line does not come within 3 seconds, the macro returns from this
                        // lambda only; the box is then still visible, and WhileOpen closes it and
                        // reports false.
                        QTRY_COMPARE_WITH_TIMEOUT(Child<QPlainTextEdit>(form, "Memo3")->toPlainText(), kKeyLine + "\n", 3000);
                        QTest::mouseClick(Child<QPushButton>(*rig->about, "OKButton"), Qt::LeftButton);
                      }));
  }

  void linksHandTheirTextToTheDesktop() {
    TAboutBox& box = *rig->about;
    QTest::mouseClick(Child<LinkLabel>(box, "Label1"), Qt::LeftButton);
    QTest::mouseClick(Child<LinkLabel>(box, "Label2"), Qt::LeftButton);
    QCOMPARE(rig->openedUrls.size(), 2);
    // Only the first link gets a prefix: its label holds a bare address, while the second label's
    // text is already a full URL.
    QCOMPARE(rig->openedUrls[0], QUrl("mailto:" + Child<LinkLabel>(box, "Label1")->text()));
    QCOMPARE(rig->openedUrls[0].scheme(), QStringLiteral("mailto"));
    QCOMPARE(rig->openedUrls[1], QUrl(Child<LinkLabel>(box, "Label2")->text()));

    // What is opened is read from the labels at the time of the click.
    Child<LinkLabel>(box, "Label2")->setText("https://www.example.org/other");
    Child<LinkLabel>(box, "Label1")->setText("someone@example.org");
    // Clicked in the opposite order this time, so entry 2 is the web link and entry 3 the mail
    // link, after the two entries from above.
    QTest::mouseClick(Child<LinkLabel>(box, "Label2"), Qt::LeftButton);
    QTest::mouseClick(Child<LinkLabel>(box, "Label1"), Qt::LeftButton);
    QCOMPARE(rig->openedUrls[2], QUrl("https://www.example.org/other"));
    QCOMPARE(rig->openedUrls[3], QUrl("mailto:someone@example.org"));
  }
};

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
