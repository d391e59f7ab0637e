#include "FileSave.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Unbuffered, so that a short write (a full disk, a size limit) shows in
// write()'s count: a buffered flush inside close() or commit() would let it
// pass as success.
template <typename File>
QString WriteAll(File& file, const QByteArray& bytes) {
  if (file.write(bytes) == bytes.size()) {
    return {};
  }
  return file.error() != QFileDevice::NoError ? file.errorString()
                                              : QStringLiteral("The file could not be written whole");
}

QString WriteThrough(const QString& fileName, const QByteArray& bytes) {
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    return file.errorString();
  }
  return WriteAll(file, bytes);
}

QString Replace(const QString& fileName, const QByteArray& bytes) {
  QSaveFile file(fileName);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    return file.errorString();
  }
  if (QString reason = WriteAll(file, bytes); !reason.isEmpty()) {
    file.cancelWriting();
    return reason;
  }
  return file.commit() ? QString() : file.errorString();
}

}  // namespace

QString SaveBytes(const QString& fileName, const QByteArray& bytes) {
  const QFileInfo info(fileName);  // follows symbolic links
  if (info.isDir()) {
    return QStringLiteral("It is a folder");
  }
  if (info.exists() && !info.isFile()) {
    return WriteThrough(fileName, bytes);  // a FIFO, a device, a socket
  }
  return Replace(fileName, bytes);
}
