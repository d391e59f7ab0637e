#pragma once

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// True when the list's last line is empty: no text, or text that ends with
// a line break.
bool MemoEndsWithEmptyLine(const QPlainTextEdit* memo);

// Inserts text at the end of the list; the caret ends after it, which
// brings it into view. Costs the same however long the list is.
void InsertAtMemoEnd(QPlainTextEdit* memo, const QString& text);

// Appends a line to the end of the list, after whatever the user typed, by
// the list's rule (AppendedText).
void AppendMemoLine(QPlainTextEdit* memo, const QString& line);

// The list's text as it is saved: CR LF line breaks, in the system's 8-bit
// encoding.
QByteArray MemoFileBytes(const QPlainTextEdit* memo);
