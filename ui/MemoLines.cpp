#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

void AppendMemoLine(QPlainTextEdit* memo, const QString& line) {
  QTextDocument* document = memo->document();
  QTextCursor cursor(document);
  cursor.movePosition(QTextCursor::End);
  if (document->lastBlock().length() <= 1) {  // the last line is empty
    // Qt's plain-text layout repaints only the lines a change touches when
    // the change adds one line and ends in the last one; "line\n" ends in
    // the line before it, and the whole list would be repainted for every
    // key. So a placeholder goes in after the line break and is taken back
    // at once, in the same undo step: the same text, one line repainted.
    cursor.insertText(line + QLatin1Char('\n') + QLatin1Char(' '));
    cursor.joinPreviousEditBlock();
    cursor.deletePreviousChar();
    cursor.endEditBlock();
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
