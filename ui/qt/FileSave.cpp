#include "FileSave.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr std::chrono::seconds kThroughTime{5};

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

// A FIFO or a device, opened and written without blocking: a FIFO that
// nobody reads (or that stops reading) is an error after kThroughTime, not
// a window frozen for good.
QString WriteThrough(const QString& fileName, const QByteArray& bytes) {
  const QByteArray path = QFile::encodeName(fileName);
  const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return errno == ENXIO ? QStringLiteral("Nothing reads from it") : QString::fromLocal8Bit(std::strerror(errno));
  }
  const auto deadline = std::chrono::steady_clock::now() + kThroughTime;
  qsizetype done = 0;
  QString reason;
  while (done < bytes.size() && reason.isEmpty()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      reason = QString::fromLocal8Bit(std::strerror(errno));
      break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd out{fd, POLLOUT, 0};
    if (left.count() <= 0 || ::poll(&out, 1, static_cast<int>(left.count())) == 0) {
      reason = QStringLiteral("Nothing took the list in time");
    }
  }
  ::close(fd);
  return reason;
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
