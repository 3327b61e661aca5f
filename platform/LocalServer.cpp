#include "platform/LocalServer.h"

#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ipc {

namespace {

// Reads of one connection are taken in pieces of this size, so neither
// Qt's buffer nor ours grows past what the frame budget sees.
constexpr qint64 readPiece = 1024 * 1024;
// How long a closing connection may take to hand over its last replies.
constexpr int closingGraceMs = 10000;
// How long to wait before accepting again when the process is out of
// descriptors or memory.
constexpr int acceptPauseMs = 100;

// Unfinished frames of every connection in this process.
class Budget {
public:
  static Budget& instance()
  {
    static Budget b;
    return b;
  }

  // Records what c holds; drops the largest holders while the total is over
  // the bound. False when c itself was dropped.
  bool set(FrameConnection* c, qint64 bytes)
  {
    m_total += bytes - m_held.value(c, 0);
    if (bytes > 0)
      m_held.insert(c, bytes);
    else
      m_held.remove(c);
    bool survived = true;
    while (m_total > unfinishedFrameBudget && !m_held.isEmpty()) {
      auto largest = m_held.begin();
      for (auto it = m_held.begin(); it != m_held.end(); ++it)
        if (it.value() > largest.value())
          largest = it;
      FrameConnection* victim = largest.key();
      m_total -= largest.value();
      m_held.erase(largest);
      if (victim == c)
        survived = false;
      victim->drop();
    }
    return survived;
  }

  void forget(FrameConnection* c)
  {
    m_total -= m_held.value(c, 0);
    m_held.remove(c);
  }

private:
  QHash<FrameConnection*, qint64> m_held;
  qint64 m_total = 0;
};

} // namespace

// --- the listening socket ------------------------------------------------------

LocalServer::LocalServer(QObject* parent) : QObject(parent) {}

LocalServer::~LocalServer()
{
  delete m_notifier; // before its descriptor goes
  if (m_fd >= 0) {
    ::close(m_fd);
    QFile::remove(m_path);
  }
}

bool LocalServer::listen(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (native.size() >= qsizetype(sizeof(addr.sun_path))) {
    m_error = QStringLiteral("The socket path %1 is too long.").arg(path);
    return false;
  }
  std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_error = QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(errno));
    return false;
  }
  // The socket file is made with the umask's mode; the folder is private
  // anyway, and the file is narrowed to its owner before anyone is accepted.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::chmod(native.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int e = errno;
    ::close(fd);
    m_error = QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(e));
    return false;
  }
  m_fd = fd;
  m_path = path;
  m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &LocalServer::acceptAll);
  m_retry = new QTimer(this);
  m_retry->setSingleShot(true);
  connect(m_retry, &QTimer::timeout, this, [this] {
    m_notifier->setEnabled(true);
    acceptAll();
  });
  return true;
}

void LocalServer::acceptAll()
{
  for (;;) {
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EAGAIN:
        return;
      default:
        // Out of descriptors or memory: the waiting client stays in the
        // backlog; listen on and try again shortly, without spinning.
        m_notifier->setEnabled(false);
        m_retry->start(acceptPauseMs);
        return;
      }
    }
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
      ::close(fd);
      delete socket;
      continue;
    }
    emit newConnection(socket);
  }
}

// --- one connection ----------------------------------------------------------------

FrameConnection::FrameConnection(QLocalSocket* socket, qint64 frameCap, qint64 replyBacklogCap,
                                 QObject* parent)
    : QObject(parent), m_socket(socket), m_reader(frameCap), m_backlogCap(replyBacklogCap)
{
  socket->setParent(this);
  socket->setReadBufferSize(readPiece);
  connect(socket, &QLocalSocket::readyRead, this, &FrameConnection::process);
  connect(socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
  // Whatever arrived before the connection was taken over.
  QTimer::singleShot(0, this, &FrameConnection::process);
}

FrameConnection::~FrameConnection()
{
  Budget::instance().forget(this);
}

void FrameConnection::account(qint64 unfinished)
{
  m_unfinished = unfinished;
  Budget::instance().set(this, unfinished);
}

void FrameConnection::drop()
{
  Budget::instance().forget(this);
  m_unfinished = 0;
  m_closing = true;
  m_reader = FrameReader(0);
  if (m_socket)
    m_socket->abort();
  deleteLater();
}

void FrameConnection::closeAfterReplies()
{
  if (m_closing)
    return;
  m_closing = true;
  Budget::instance().forget(this);
  m_unfinished = 0;
  if (!m_socket || m_socket->bytesToWrite() == 0) {
    drop();
    return;
  }
  // disconnectFromServer sends what is left, then closes; a peer that never
  // reads is cut off after a grace period.
  m_socket->disconnectFromServer();
  QTimer::singleShot(closingGraceMs, this, &FrameConnection::drop);
}

void FrameConnection::process()
{
  // A method may open a modal dialog (forcesave): frames that arrive
  // meanwhile wait their turn.
  if (m_busy || m_closing || !m_socket)
    return;
  QPointer<FrameConnection> self(this);
  for (;;) {
    m_reader.append(m_socket->read(readPiece));
    QJsonObject frame;
    FrameReader::Result r;
    while ((r = m_reader.next(frame)) == FrameReader::Result::Frame) {
      m_busy = true;
      const std::optional<QJsonObject> reply = handle(frame);
      if (!self)
        return;
      m_busy = false;
      if (m_closing || !m_socket)
        return;
      if (!reply) {
        closeAfterReplies();
        return;
      }
      if (!reply->isEmpty()) {
        const QByteArray bytes = encodeFrame(*reply);
        // One reply may be as large as a frame may be; replies that pile up
        // behind it because the peer does not read are not kept.
        if (m_socket->bytesToWrite() > 0 &&
            m_socket->bytesToWrite() + bytes.size() > m_backlogCap) {
          drop();
          return;
        }
        m_socket->write(bytes);
        m_socket->flush();
      }
    }
    if (r == FrameReader::Result::Bad) {
      closeAfterReplies();
      return;
    }
    if (!self)
      return;
    account(m_reader.buffered());
    if (!self || m_closing)
      return;
    if (m_socket->bytesAvailable() == 0)
      return;
  }
}

} // namespace platform::ipc
