#pragma once

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// Appends a line to the end of the list, after whatever the user typed:
// into the empty last line when there is one, followed by a line break, or
// else after a line break. The caret ends after the new text, which brings
// it into view. Costs the same however long the list is.
void AppendMemoLine(QPlainTextEdit* memo, const QString& line);

// The list's text as it is saved: CR LF line breaks, in the system's 8-bit
// encoding.
QByteArray MemoFileBytes(const QPlainTextEdit* memo);
