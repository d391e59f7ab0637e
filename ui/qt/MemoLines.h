#pragma once

#include <QString>

class QPlainTextEdit;

// True when the list's last line is empty: no text, or text that ends with
// a line break.
bool MemoEndsWithEmptyLine(const QPlainTextEdit* memo);

// Inserts text at the end of the list; the caret ends after it, which
// brings it into view. Costs the same however long the list is.
void InsertAtMemoEnd(QPlainTextEdit* memo, const QString& text);
