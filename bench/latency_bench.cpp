// From a reply leaving the reader to its line being in the list: the main
// window polling a pseudo-terminal with its real 400 ms timer. Each
// iteration sends one reply at a random moment of the polling cycle.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include "AppServices.h"
#include "Pty.h"
#include "PosixSerialLine.h"
#include "ReaderConnection.h"
#include "Unit1.h"

namespace {

void BM_ReplyToLine(benchmark::State& state) {
  Pty pty;
  std::string error;
  if (!pty.open(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  PortMap ports;
  ports.setDevice(1, pty.devicePath());
  PosixSerialLine line(ports);
  ReaderConnection connection(line);
  AppServices app;
  TForm1 form(app, connection);
  form.show();
  form.Button1Click();
  const auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo3"));
  const std::uint8_t reply[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x01, 0x08};
  double worst = 0;

  for (auto _ : state) {
    QTest::qWait(static_cast<int>(QRandomGenerator::global()->bounded(400)));
    const int before = memo->document()->blockCount();
    QElapsedTimer timer;
    timer.start();
    [[maybe_unused]] const ssize_t n = ::write(pty.master(), reply, sizeof reply);
    while (memo->document()->blockCount() == before) {
      QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["worst_ms"] = worst * 1000;
}
BENCHMARK(BM_ReplyToLine)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
