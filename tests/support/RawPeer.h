#pragma once

// A peer of the socket servers that behaves as a hostile local process
// would: raw sockets that read nothing, frames of any size.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace rawpeer {

// A request of exactly size bytes of body (padded inside the JSON).
inline QByteArray paddedFrame(QJsonObject o, qint64 size)
{
  o.insert("pad", "");
  const qint64 room = size - QJsonDocument(o).toJson(QJsonDocument::Compact).size();
  o.insert("pad", QString(qsizetype(std::max<qint64>(0, room)), 'x'));
  const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
  QByteArray head(4, '\0');
  qToBigEndian<quint32>(quint32(body.size()), head.data());
  return head + body;
}

// A connected socket that only the test reads or writes; -1 on failure.
inline int connectRaw(const QString& path)
{
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    if (fd >= 0)
      ::close(fd);
    return -1;
  }
  return fd;
}

// Writes bytes over and over, letting the event loop run, until the peer
// cuts the connection (true) or a long while nothing could be written
// (false).
inline bool writeUntilCut(int fd, const QByteArray& bytes)
{
  qsizetype at = 0;
  for (int idle = 0, rounds = 0; idle < 1500 && rounds < 20;) {
    const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return true; // EPIPE or ECONNRESET: dropped
    if (n > 0) {
      at += n;
      idle = 0;
      if (at == bytes.size()) {
        at = 0;
        ++rounds;
      }
    } else {
      ++idle;
    }
    QTest::qWait(n > 0 ? 0 : 20);
  }
  return false;
}

enum class Sent { All, Cut, Stuck };
// Writes bytes once, letting the event loop run: All of them went out, the
// peer Cut the connection, or it took nothing in idleRounds turns of the
// event loop in a row (Stuck).
inline Sent sendAll(int fd, const QByteArray& bytes, int idleRounds = 1500)
{
  qsizetype at = 0;
  for (int idle = 0; idle < idleRounds && at < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return Sent::Cut;
    if (n > 0) {
      at += n;
      idle = 0;
    } else {
      ++idle;
    }
    QTest::qWait(n > 0 ? 0 : 20);
  }
  return at == bytes.size() ? Sent::All : Sent::Stuck;
}

// Runs the event loop until the peer sends something or closes; true when
// it closed without sending a byte. A peer that answers fails this at once.
inline bool closedWithoutReply(QLocalSocket& socket)
{
  for (int i = 0; i < 1500; ++i) {
    if (socket.bytesAvailable() > 0)
      return false;
    if (socket.state() == QLocalSocket::UnconnectedState)
      return true;
    QTest::qWait(20);
  }
  return false;
}

// Reads one reply frame from a connection, letting the event loop run;
// empty on close.
inline QJsonObject readReply(QLocalSocket& socket, qint64 cap = 1 << 20)
{
  // Takes only this frame's bytes, so the next reply stays for the next call.
  for (int i = 0; i < 3000; ++i) {
    if (socket.bytesAvailable() >= 4) {
      const quint32 length = qFromBigEndian<quint32>(socket.peek(4).constData());
      if (qint64(length) > cap)
        return {};
      if (socket.bytesAvailable() >= qint64(4) + length)
        return QJsonDocument::fromJson(socket.read(qint64(4) + length).mid(4)).object();
    }
    if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0)
      break;
    QTest::qWait(10);
  }
  return {};
}

// Bytes this end has sent that the other end has not read yet.
inline int unreadByOtherEnd(int fd)
{
  int n = -1;
  return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// Runs the event loop until the other end has read all that fd sent (a
// server in this process then has seen those bytes).
inline bool waitUntilRead(int fd)
{
  for (int i = 0; i < 3000; ++i) {
    if (unreadByOtherEnd(fd) == 0)
      return true;
    QTest::qWait(10);
  }
  return false;
}

// True when the other end has closed the connection (asked without
// waiting, and without reading or writing anything).
inline bool isCut(int fd)
{
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

} // namespace rawpeer
