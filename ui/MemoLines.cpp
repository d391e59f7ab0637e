/*
 * Reads and extends a QPlainTextEdit through its document and a cursor, leaving the line-break
 * rules to the plain-string functions of ListText.
 */
#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include "ListText.h"

bool MemoEndsWithEmptyLine(const QPlainTextEdit* memo) {
  // A block's length counts its separator, so an empty last line gives 1 and "a" gives 2.
  return memo->document()->lastBlock().length() <= 1;
}

void InsertAtMemoEnd(QPlainTextEdit* memo, const QString& text) {
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  memo->setTextCursor(cursor);
  memo->ensureCursorVisible();
}

void AppendMemoLine(QPlainTextEdit* memo, const QString& line) {
  InsertAtMemoEnd(memo, QString::fromStdString(AppendedText(MemoEndsWithEmptyLine(memo), line.toStdString())));
}

QByteArray MemoFileBytes(const QPlainTextEdit* memo) {
  return QString::fromStdString(WithCrLf(memo->toPlainText().toStdString())).toLocal8Bit();
}
