#pragma once

// Talking to, and watching, a process other than this one: no event loop of
// ours is involved, so plain waits on its sockets are enough.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace otherprocess {

// Sends all of bytes, waiting for room as long as the connection lasts;
// false when the other end cut it.
inline bool sendOrCut(int fd, const QByteArray& bytes)
{
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 60000) != 1)
      return false;
  }
  return true;
}

// A value of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); -1 if none.
inline qint64 memoryOf(qint64 pid, const QByteArray& field)
{
  QFile f(QString("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

} // namespace otherprocess
