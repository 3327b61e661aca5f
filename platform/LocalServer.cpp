#include "platform/LocalServer.h"

#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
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

std::function<void(const QString&)> g_boundObserver;

qint64 g_idleLimit = defaultIdleLimitMs;
qint64 g_frameLimit = defaultFrameLimitMs;

// Every live connection of this process, so that the slowest can be shed.
QSet<FrameConnection*>& liveConnections()
{
  static QSet<FrameConnection*> all;
  return all;
}

// Large reply parts that several connections hold at once, by their bytes:
// how many hold each.
QHash<const char*, int>& sharedHolders()
{
  static QHash<const char*, int> holders;
  return holders;
}

void holdShared(const char* part)
{
  ++sharedHolders()[part];
}

void releaseShared(const char* part)
{
  const auto it = sharedHolders().find(part);
  if (it != sharedHolders().end() && --it.value() <= 0)
    sharedHolders().erase(it);
}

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
      // One whose reply is still being made has waited since its call.
      auto sinceOf = [](const FrameConnection* c) {
        qint64 since = c->waitingSince();
        if (since < 0)
          since = c->pendingSince();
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

} // namespace

// The connections that have frames to answer, taking turns: one turn per
// pass of the loop, so that accepts and reads run between any two. One whose
// frames came while it waited on nothing goes before those back for another
// turn, alternately with them; while such fresh ones wait, a turn answers
// one frame. A newcomer's call is answered between the turns of peers that
// flood, even of peers that have only begun, and those still have every
// other turn.
class TurnQueue {
public:
  static TurnQueue& instance()
  {
    static TurnQueue q;
    return q;
  }

  void add(FrameConnection* c, bool again)
  {
    (again ? m_again : m_fresh).push_back(c);
    post();
  }

  void remove(FrameConnection* c)
  {
    std::erase(m_fresh, c);
    std::erase(m_again, c);
  }

  int size() const { return int(m_fresh.size() + m_again.size()); }

private:
  void post()
  {
    if (m_posted || !QCoreApplication::instance())
      return;
    m_posted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { instance().run(); }, Qt::QueuedConnection);
  }

  void run()
  {
    m_posted = false;
    const bool fresh = !m_fresh.empty() && (m_again.empty() || !m_lastFresh);
    std::deque<FrameConnection*>& from = fresh ? m_fresh : m_again;
    if (from.empty())
      return;
    FrameConnection* c = from.front();
    from.pop_front();
    m_lastFresh = fresh;
    if (size() > 0)
      post();
    // A turn answers one frame while fresh ones wait: a newcomer that comes
    // while many peers take their first turns waits for a frame or two of
    // each, not for a whole turn of each.
    c->takeTurn(fresh || !m_fresh.empty() ? 1 : framesPerTurn);
  }

  std::deque<FrameConnection*> m_fresh;
  std::deque<FrameConnection*> m_again;
  bool m_lastFresh = false;
  bool m_posted = false;
};

namespace {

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

void setFrameLimit(qint64 ms)
{
  g_frameLimit = ms > 0 ? ms : defaultFrameLimitMs;
}

int openConnections()
{
  return int(std::count_if(liveConnections().cbegin(), liveConnections().cend(),
                           [](const FrameConnection* c) { return !c->dropped(); }));
}

bool shedOneConnection()
{
  FrameConnection* idlest = nullptr;
  qint64 idlestSince = 0;
  FrameConnection* slowest = nullptr;
  double slowestRate = 0;
  for (FrameConnection* c : std::as_const(liveConnections())) {
    // A connection is let go only where no call of its peer is lost: not
    // while one is answered, and not as idle when one has just come.
    if (c->dropped() || c->isNewcomer() || c->answering())
      continue;
    // Ties go to the connection made first, whatever order the set keeps.
    qint64 since = c->idleSince();
    if (since >= 0 && (!idlest || since < idlestSince) && c->hasUnread())
      since = -1;
    if (since >= 0 && (!idlest || since < idlestSince)) {
      idlest = c;
      idlestSince = since;
    }
    const double rate = c->receivedPerSecond();
    if (!slowest || rate < slowestRate) {
      slowest = c;
      slowestRate = rate;
    }
  }
  FrameConnection* victim = idlest ? idlest : slowest;
  if (!victim)
    return false;
  victim->drop();
  return true;
}

namespace {

// Descriptors open beside the connections when last counted, and the
// accepts since: the estimate that decides when to count again.
int g_otherDescriptors = -1;
int g_acceptsSinceCount = 0;
// The estimate is counted again after this many accepts, so that files and
// pipes opened meanwhile are seen.
constexpr int acceptsPerCount = 64;

} // namespace

int freeDescriptors()
{
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return std::numeric_limits<int>::max();
  // Descriptors are not numbered densely (a closed one leaves a gap that
  // the next one fills), so the number of the newest says nothing: they
  // are counted.
  int open = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(dir))
      open += e->d_name[0] != '.';
    ::closedir(dir);
    --open; // the listing's own
  }
  const int free = int(
      std::min<rlim_t>(limit.rlim_cur - std::min<rlim_t>(rlim_t(std::max(0, open)), limit.rlim_cur),
                       rlim_t(std::numeric_limits<int>::max())));
  g_otherDescriptors = std::max(0, int(limit.rlim_cur) - free - int(liveConnections().size()));
  g_acceptsSinceCount = 0;
  return free;
}

namespace {

// Whether fewer than sparedDescriptors are free now. Counted only when the
// estimate brings the process near its limit, or now and then, so a busy
// server does not list its descriptors on every accept.
bool nearDescriptorLimit()
{
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return false;
  const int connections = int(liveConnections().size());
  if (g_otherDescriptors >= 0 && ++g_acceptsSinceCount < acceptsPerCount &&
      rlim_t(connections + g_otherDescriptors + 2 * sparedDescriptors) < limit.rlim_cur)
    return false;
  return freeDescriptors() < sparedDescriptors;
}

// One descriptor held back for a newcomer that comes when every other is
// taken and no peer may go: closed to accept it, taken again once
// descriptors are free.
int g_spare = -1;

void keepSpare()
{
  if (g_spare < 0)
    g_spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

// --- the listening socket ------------------------------------------------------

void setBoundObserver(std::function<void(const QString& path)> observer)
{
  g_boundObserver = std::move(observer);
}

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
  // Bound, narrowed and listening under a name of its own first, then
  // renamed to path: a client that finds path always finds a socket that
  // listens. Bound at path itself, a client looking in between was refused
  // and, taking it for the socket of a process gone, removed it.
  static int serial = 0;
  const QString folder = QFileInfo(path).absolutePath();
  const QString early =
      QStringLiteral("%1/.listen-%2-%3").arg(folder).arg(::getpid()).arg(++serial);
  const QByteArray native = QFile::encodeName(path);
  const QByteArray nativeEarly = QFile::encodeName(early);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (native.size() >= qsizetype(sizeof(addr.sun_path)) ||
      nativeEarly.size() >= qsizetype(sizeof(addr.sun_path))) {
    m_error = QStringLiteral("The socket path %1 is too long.").arg(path);
    return false;
  }
  std::memcpy(addr.sun_path, nativeEarly.constData(), size_t(nativeEarly.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    m_error = QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(errno));
    return false;
  }
  ::unlink(nativeEarly.constData()); // a leftover of a process of ours with this id
  // The socket file is made with the umask's mode; the folder is private
  // anyway, and the file is narrowed to its owner before anyone may connect.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  if (bound && g_boundObserver)
    g_boundObserver(path);
  if (!bound || ::chmod(nativeEarly.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
      ::renameat2(AT_FDCWD, nativeEarly.constData(), AT_FDCWD, native.constData(),
                  RENAME_NOREPLACE) != 0) {
    const int e = errno;
    ::close(fd);
    if (bound)
      ::unlink(nativeEarly.constData());
    m_error = QStringLiteral("Cannot listen on %1: %2").arg(path, qt_error_string(e));
    return false;
  }
  m_fd = fd;
  m_path = path;
  keepSpare();
  m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &LocalServer::acceptAll);
  return true;
}

void LocalServer::acceptAll()
{
  if (m_paused)
    return;
  for (;;) {
    keepSpare();
    int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
      // Room is made by letting a peer go; where none may, the spare
      // descriptor takes the newcomer.
      if (shedOneConnection())
        continue;
      if (g_spare >= 0) {
        ::close(g_spare);
        g_spare = -1;
        fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          // The descriptor did not go to a newcomer: held back again.
          const int cause = errno;
          keepSpare();
          errno = cause;
        }
      }
    }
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
    // The newcomer is served; another makes room for the next ones.
    if (nearDescriptorLimit())
      shedOneConnection();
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
  m_lastRead = m_lastWrite = m_connected = ServerClock::current().now();
  liveConnections().insert(this);
}

FrameConnection::~FrameConnection()
{
  liveConnections().remove(this);
  TurnQueue::instance().remove(this);
  for (const char* part : std::as_const(m_sharedParts))
    releaseShared(part);
  releasePending();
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
  for (const QByteArray& b : m_out) {
    // A shared part counts as its share among those that hold it.
    const int holders = m_sharedParts.contains(b.constData())
                            ? std::max(1, sharedHolders().value(b.constData(), 1))
                            : 1;
    n += (b.capacity() + bufferOverhead) / holders;
  }
  if (m_pendingKey)
    n += m_pendingBytes / std::max(1, sharedHolders().value(m_pendingKey, 1));
  return n;
}

qint64 FrameConnection::idleSince() const
{
  if (dropped() || m_busy || m_deferred || m_closing || !m_out.empty() || m_reader.buffered() > 0)
    return -1;
  return std::max({m_connected, m_lastRead, m_lastWrite});
}

bool FrameConnection::hasUnread() const
{
  int unread = 0;
  return m_fd >= 0 && ::ioctl(m_fd, FIONREAD, &unread) == 0 && unread > 0;
}

bool FrameConnection::isNewcomer() const
{
  return !m_answered && ServerClock::current().now() - m_connected < newcomerGraceMs;
}

double FrameConnection::receivedPerSecond() const
{
  const qint64 age = std::max<qint64>(1000, ServerClock::current().now() - m_connected);
  return double(m_received) * 1000.0 / double(age);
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
  TurnQueue::instance().remove(this);
  m_turnPending = false;
  delete m_readNotifier;
  m_readNotifier = nullptr;
  delete m_writeNotifier;
  m_writeNotifier = nullptr;
  ::close(m_fd);
  m_fd = -1;
  m_out.clear();
  for (const char* part : std::as_const(m_sharedParts))
    releaseShared(part);
  m_sharedParts.clear();
  releasePending();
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
  return !m_busy && !m_closing && !m_ended && !m_turnPending && unsentBytes() < replyBacklogLimit;
}

void FrameConnection::updateNotifiers()
{
  if (dropped())
    return;
  const bool reads = readsNow();
  // A frame's time runs while its bytes are taken: the rest of a frame that
  // waited behind another, or behind replies its peer was reading, has its
  // time from now.
  if (reads && !m_readNotifier->isEnabled() && m_reader.buffered() > 0)
    m_frameStart = ServerClock::current().now();
  m_readNotifier->setEnabled(reads);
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
    m_lastRead = ServerClock::current().now();
    if (m_reader.buffered() == 0)
      m_frameStart = m_lastRead;
    m_received += n;
    m_reader.append(piece, n);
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
  if (dropped() || m_busy || m_turnPending)
    return;
  if (!m_closing && unsentBytes() < replyBacklogLimit) {
    if (m_reader.ready()) {
      m_turnPending = true;
      TurnQueue::instance().add(this, false);
    } else if (m_ended) {
      // The peer sent all it will and its last whole frame is answered (an
      // unfinished frame at the end is let go).
      closeAfterReplies();
      return;
    }
  }
  settle();
}

void FrameConnection::takeTurn(int frames)
{
  m_turnPending = false;
  if (dropped() || m_busy)
    return;
  QPointer<FrameConnection> self(this);
  for (int taken = 0; !m_closing && unsentBytes() < replyBacklogLimit; ++taken) {
    if (taken == frames && m_reader.ready()) {
      // Others have their turn; the rest is answered after them.
      m_turnPending = true;
      TurnQueue::instance().add(this, true);
      settle();
      return;
    }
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
      m_inHandle = true;
      reply = handle(frame);
    } catch (...) {
      if (self) {
        m_inHandle = false;
        m_deferred = false;
        m_busy = false;
        updateNotifiers();
      }
      throw;
    }
    if (!self)
      return;
    m_inHandle = false;
    m_answered = true;
    if (m_deferred) {
      settle(); // busy until finishReply()
      return;
    }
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
    queue({frameHead(body.size()), body});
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

void FrameConnection::deferReply()
{
  m_deferred = true;
}

void FrameConnection::holdPending(const void* key, qint64 bytes)
{
  releasePending();
  m_pendingKey = static_cast<const char*>(key);
  m_pendingBytes = bytes;
  m_pendingSince = ServerClock::current().now();
  holdShared(m_pendingKey);
  account();
}

void FrameConnection::releasePending()
{
  if (!m_pendingKey)
    return;
  releaseShared(m_pendingKey);
  m_pendingKey = nullptr;
  m_pendingBytes = 0;
}

void FrameConnection::finishReply(const QList<QByteArray>& parts)
{
  if (dropped() || !m_deferred)
    return;
  releasePending();
  m_deferred = false;
  m_busy = false;
  qint64 size = 0;
  for (const QByteArray& part : parts)
    size += part.size();
  QList<QByteArray> frame{frameHead(size)};
  frame += parts;
  queue(frame);
  // Within handle() the loop that called it goes on by itself.
  if (!dropped() && !m_inHandle)
    process();
}

void FrameConnection::queue(const QList<QByteArray>& parts)
{
  if (m_out.empty())
    m_lastWrite = ServerClock::current().now(); // the peer's turn to read starts now
  for (const QByteArray& part : parts) {
    if (part.isEmpty())
      continue;
    if (!m_out.empty() && m_out.back().size() + part.size() <= outChunk) {
      m_out.back().append(part);
      continue;
    }
    m_out.push_back(part); // not copied: large replies stay one buffer
    if (part.size() > outChunk && !part.isDetached()) {
      m_sharedParts.append(part.constData());
      holdShared(part.constData());
    }
  }
  flush(); // records what is now held, or drops the connection
}

void FrameConnection::popFront()
{
  if (m_sharedParts.removeOne(m_out.front().constData()))
    releaseShared(m_out.front().constData());
  m_out.pop_front();
  m_outPos = 0;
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
    if (m_outPos == front.size())
      popFront();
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

qint64 FrameConnection::cutOffAt() const
{
  const qint64 since = waitingSince();
  if (since < 0)
    return -1;
  qint64 at = since + g_idleLimit;
  // An unfinished frame is also bound by its own limit, however steady,
  // while its bytes are taken.
  if (readsNow() && m_reader.buffered() > 0)
    at = std::min(at, m_frameStart + g_frameLimit);
  return at;
}

void FrameConnection::watch()
{
  if (m_watching || dropped())
    return;
  const qint64 at = cutOffAt();
  if (at < 0)
    return;
  m_watching = true;
  ServerClock& clock = ServerClock::current();
  clock.after(at - clock.now(), this, [this] {
    m_watching = false;
    checkIdle();
  });
}

void FrameConnection::checkIdle()
{
  if (dropped())
    return;
  const qint64 at = cutOffAt();
  if (at < 0)
    return;
  if (ServerClock::current().now() >= at) {
    drop();
    return;
  }
  watch();
}

} // namespace platform::ipc
