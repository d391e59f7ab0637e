// Appending one line to the list while it holds 100, 10,000 or 1,000,000
// lines: the cost must not grow with the list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include "ListText.h"
#include "MemoLines.h"

namespace {

void BM_AppendMemoLine(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const QString line = QStringLiteral("  8   DS1990    111213141516    10");
  QString text;
  text.reserve(lines * (line.size() + 1));
  for (int i = 0; i < lines; ++i) {
    text += line;
    text += QLatin1Char('\n');
  }
  QPlainTextEdit memo;
  memo.resize(329, 217);
  memo.setPlainText(text);
  memo.show();
  QApplication::processEvents();

  // What the window does with a key's line: the list's rule, then the
  // insertion at the end.
  const std::string lineText = line.toStdString();
  for (auto _ : state) {
    InsertAtMemoEnd(&memo, QString::fromStdString(AppendedText(MemoEndsWithEmptyLine(&memo), lineText)));
  }
  // Let the list repaint once, as it would between two ticks.
  QApplication::processEvents();
  state.counters["lines"] = static_cast<double>(memo.document()->blockCount());
}
BENCHMARK(BM_AppendMemoLine)->Arg(100)->Arg(10000)->Arg(1000000)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace
