#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

void AppendMemoLine(QPlainTextEdit* memo, const QString& line) {
  QTextDocument* document = memo->document();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  if (document->lastBlock().length() <= 1) {  // the last line is empty
    cursor.insertText(line + QLatin1Char('\n'));
  } else {
    cursor.insertText(QLatin1Char('\n') + line);
  }
  memo->setTextCursor(cursor);
  memo->ensureCursorVisible();
}

QByteArray MemoFileBytes(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  return text.toLocal8Bit();
}
