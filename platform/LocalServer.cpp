#include "platform/LocalServer.h"

#include "platform/WindowMessages.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::ipc {

namespace {

// A connection reads at most this much at a time, so no peer holds the loop
// for long and the frame budget sees every piece.
constexpr qint64 readPiece = 256 * 1024;
// Small replies waiting for their peer share buffers of this size instead
// of one allocation each.
constexpr qsizetype outChunk = 16 * 1024;
// What the allocator and the array header take beside each buffer's bytes.
constexpr qint64 bufferOverhead = 64;

qint64 g_idleLimit = defaultIdleLimitMs;

class RealClock : public ServerClock {
public:
  qint64 now() override
  {
    static const QElapsedTimer started = [] {
      QElapsedTimer t;
      t.start();
      return t;
    }();
    return started.elapsed();
  }
  void after(qint64 ms, QObject* context, std::function<void()> f) override
  {
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, ms)), context, std::move(f));
  }
};

RealClock g_realClock;
ServerClock* g_clock = &g_realClock;

// What the connections of this process hold for their peers.
class Budget {
public:
  static Budget& instance()
  {
    static Budget b;
    return b;
  }

  // Records what c holds; while the total is over the bound, drops the
  // connection whose peer has kept it waiting longest (the one holding the
  // most among equals). A peer that reads its replies or sends its frame as
  // it goes is never the one waited on longest while others stall, so a
  // large reply that is being read survives stalled peers holding as much.
  void set(FrameConnection* c, qint64 bytes)
  {
    m_total += bytes - m_held.value(c, 0);
    if (bytes > 0)
      m_held.insert(c, bytes);
    else
      m_held.remove(c);
    while (m_total > peerMemoryBudget && !m_held.isEmpty()) {
      // One that waits on nothing (its method runs, or it holds only room)
      // counts as waiting since now.
      auto sinceOf = [](const FrameConnection* c) {
        const qint64 since = c->waitingSince();
        return since < 0 ? std::numeric_limits<qint64>::max() : since;
      };
      auto victim = m_held.begin();
      qint64 victimSince = sinceOf(victim.key());
      for (auto it = std::next(m_held.begin()); it != m_held.end(); ++it) {
        const qint64 since = sinceOf(it.key());
        if (since < victimSince || (since == victimSince && it.value() > victim.value())) {
          victim = it;
          victimSince = since;
        }
      }
      FrameConnection* dropped = victim.key();
      m_total -= victim.value();
      m_held.erase(victim);
      dropped->drop();
    }
  }

  void forget(FrameConnection* c)
  {
    m_total -= m_held.value(c, 0);
    m_held.remove(c);
  }

  qint64 total() const { return m_total; }

private:
  QHash<FrameConnection*, qint64> m_held;
  qint64 m_total = 0;
};

// The time since which the peer keeps a connection waiting on it, or -1
// when nothing waits on the peer.
qint64 waitingSinceOf(bool unsent, bool unfinished, qint64 lastWrite, qint64 lastRead)
{
  if (unsent && unfinished)
    return std::min(lastWrite, lastRead);
  if (unsent)
    return lastWrite;
  if (unfinished)
    return lastRead;
  return -1;
}

} // namespace

ServerClock& ServerClock::current()
{
  return *g_clock;
}

void ServerClock::set(ServerClock* clock)
{
  g_clock = clock ? clock : &g_realClock;
}

qint64 heldForPeers()
{
  return Budget::instance().total();
}

void setIdleLimit(qint64 ms)
{
  g_idleLimit = ms > 0 ? ms : defaultIdleLimitMs;
}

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
  return true;
}

void LocalServer::acceptAll()
{
  if (m_paused)
    return;
  for (;;) {
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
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
        m_paused = true;
        m_notifier->setEnabled(false);
        ServerClock::current().after(acceptPauseMs, this, [this] {
          m_paused = false;
          m_notifier->setEnabled(true);
          acceptAll();
        });
        return;
      }
    }
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    emit newConnection(fd);
  }
}

// --- one connection ----------------------------------------------------------------

FrameConnection::FrameConnection(int fd, qint64 frameCap, QObject* parent)
    : QObject(parent), m_fd(fd), m_frameCap(frameCap), m_reader(frameCap)
{
  m_readNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(m_readNotifier, &QSocketNotifier::activated, this, &FrameConnection::readable);
  m_writeNotifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
  m_writeNotifier->setEnabled(false);
  connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] {
    flush();
    if (!dropped())
      process();
  });
  m_lastRead = m_lastWrite = ServerClock::current().now();
}

FrameConnection::~FrameConnection()
{
  Budget::instance().forget(this);
  delete m_readNotifier; // before their descriptor goes
  delete m_writeNotifier;
  if (m_fd >= 0)
    ::close(m_fd);
}

qint64 FrameConnection::unsentBytes() const
{
  qint64 n = -qint64(m_outPos);
  for (const QByteArray& b : m_out)
    n += b.size();
  return n;
}

qint64 FrameConnection::heldBytes() const
{
  qint64 n = m_reader.held();
  for (const QByteArray& b : m_out)
    n += b.capacity() + bufferOverhead;
  return n;
}

void FrameConnection::account()
{
  if (!dropped())
    Budget::instance().set(this, heldBytes());
}

void FrameConnection::drop()
{
  if (dropped())
    return;
  Budget::instance().forget(this);
  delete m_readNotifier;
  m_readNotifier = nullptr;
  delete m_writeNotifier;
  m_writeNotifier = nullptr;
  ::close(m_fd);
  m_fd = -1;
  m_out.clear();
  m_outPos = 0;
  m_reader = FrameReader(0);
  m_closing = true;
  deleteLater();
}

void FrameConnection::settle()
{
  account();
  if (dropped())
    return;
  updateNotifiers();
  watch();
}

bool FrameConnection::readsNow() const
{
  return !m_busy && !m_closing && !m_ended && unsentBytes() < replyBacklogLimit;
}

void FrameConnection::updateNotifiers()
{
  if (dropped())
    return;
  m_readNotifier->setEnabled(readsNow());
  m_writeNotifier->setEnabled(!m_out.empty());
}

void FrameConnection::readable()
{
  if (dropped())
    return;
  if (!readsNow()) {
    updateNotifiers();
    return;
  }
  // A few pieces at a time while they come: a large frame arrives in few
  // turns of the loop, yet no peer holds the loop for long.
  static char piece[readPiece];
  for (int round = 0; round < 4; ++round) {
    const ssize_t n = ::recv(m_fd, piece, sizeof(piece), MSG_DONTWAIT);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        drop();
        return;
      }
      break;
    }
    if (n == 0) {
      m_ended = true;
      break;
    }
    m_reader.append(piece, n);
    m_lastRead = ServerClock::current().now();
    account();
    if (dropped())
      return;
    if (n < readPiece)
      break;
  }
  process();
}

void FrameConnection::process()
{
  // A method may open a modal dialog (forcesave): frames that arrive
  // meanwhile wait their turn.
  if (dropped() || m_busy)
    return;
  QPointer<FrameConnection> self(this);
  while (!m_closing && unsentBytes() < replyBacklogLimit) {
    QJsonObject frame;
    const FrameReader::Result r = m_reader.next(frame);
    if (r == FrameReader::Result::Incomplete)
      break;
    if (r == FrameReader::Result::Bad) {
      closeAfterReplies();
      return;
    }
    std::optional<QJsonObject> reply;
    m_busy = true;
    updateNotifiers(); // nothing is read while the method runs
    try {
      reply = handle(frame);
    } catch (...) {
      if (self) {
        m_busy = false;
        updateNotifiers();
      }
      throw;
    }
    if (!self)
      return;
    m_busy = false;
    if (dropped() || m_closing)
      return;
    if (!reply) {
      closeAfterReplies();
      return;
    }
    if (reply->isEmpty())
      continue;
    QByteArray body = encodeFrameBody(*reply);
    reply.reset();
    if (body.size() > m_frameCap) {
      const qint64 size = body.size();
      body.clear();
      reply = replyTooLarge(frame, size);
      if (!reply) {
        closeAfterReplies();
        return;
      }
      body = encodeFrameBody(*reply);
      if (body.size() > m_frameCap) {
        closeAfterReplies();
        return;
      }
    }
    queue(frameHead(body.size()), body);
    if (dropped())
      return;
  }
  // The peer sent all it will: once its last whole frame is answered, the
  // connection closes (an unfinished frame at the end is let go).
  if (m_ended && !m_closing && unsentBytes() < replyBacklogLimit) {
    closeAfterReplies();
    return;
  }
  settle();
}

std::optional<QJsonObject> FrameConnection::replyTooLarge(const QJsonObject&, qint64)
{
  return std::nullopt;
}

void FrameConnection::queue(const QByteArray& head, const QByteArray& body)
{
  if (m_out.empty())
    m_lastWrite = ServerClock::current().now(); // the peer's turn to read starts now
  for (const QByteArray* part : {&head, &body}) {
    if (!m_out.empty() && m_out.back().size() + part->size() <= outChunk)
      m_out.back().append(*part);
    else
      m_out.push_back(*part); // shared, not copied: large replies stay one buffer
  }
  flush(); // records what is now held, or drops the connection
}

void FrameConnection::flush()
{
  if (dropped())
    return;
  while (!m_out.empty()) {
    const QByteArray& front = m_out.front();
    const ssize_t n = ::send(m_fd, front.constData() + m_outPos, size_t(front.size() - m_outPos),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        break;
      drop(); // the peer is gone
      return;
    }
    m_lastWrite = ServerClock::current().now();
    m_outPos += n;
    if (m_outPos == front.size()) {
      m_out.pop_front();
      m_outPos = 0;
    }
  }
  if (m_out.empty() && m_closing) {
    drop();
    return;
  }
  settle();
}

void FrameConnection::closeAfterReplies()
{
  if (m_closing || dropped())
    return;
  m_closing = true;
  m_reader = FrameReader(0);
  if (m_out.empty()) {
    drop();
    return;
  }
  // What is answered is still sent; a peer that never reads it is cut off
  // as an idle one.
  settle();
}

qint64 FrameConnection::waitingSince() const
{
  const bool unfinished = !m_busy && !m_closing && !m_ended && m_reader.buffered() > 0;
  return waitingSinceOf(!m_out.empty(), unfinished, m_lastWrite, m_lastRead);
}

void FrameConnection::watch()
{
  if (m_watching || dropped())
    return;
  const qint64 since = waitingSince();
  if (since < 0)
    return;
  m_watching = true;
  ServerClock& clock = ServerClock::current();
  clock.after(since + g_idleLimit - clock.now(), this, [this] {
    m_watching = false;
    checkIdle();
  });
}

void FrameConnection::checkIdle()
{
  if (dropped())
    return;
  const qint64 since = waitingSince();
  if (since < 0)
    return;
  if (ServerClock::current().now() - since >= g_idleLimit) {
    drop();
    return;
  }
  watch();
}

} // namespace platform::ipc
