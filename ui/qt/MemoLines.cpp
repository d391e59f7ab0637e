/*
 * Checks and extends the end of a text list through its document.
 */
#include "MemoLines.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

bool MemoEndsWithEmptyLine(const QPlainTextEdit* memo) {
  // A block's length counts its separator, so an empty line has length 1.
  return memo->document()->lastBlock().length() <= 1;
}

void InsertAtMemoEnd(QPlainTextEdit* memo, const QString& text) {
  QTextCursor cursor(memo->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  memo->setTextCursor(cursor);
  memo->ensureCursorVisible();
}
