#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a file as the user named it. A regular file is replaced
// whole, through a new file renamed over it, so a failed save leaves the old
// one as it was; a writable file in a folder we may not write to is written
// in place, the only way there. A FIFO or a device is written through, as
// any program writing a file would, and never replaced by a regular file. A
// folder is refused. Empty on success, else why it failed.
QString SaveBytes(const QString& fileName, const QByteArray& bytes);
