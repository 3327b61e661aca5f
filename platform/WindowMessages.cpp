#include "platform/WindowMessages.h"

#include "platform/Folders.h"
#include "platform/LocalServer.h"
#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

namespace {

using ipc::messageFrameCap;

QString g_runtimeError;

// Windows of this process, by socket path: sending to one of them calls its
// handler directly, as a window of one's own thread is called directly.
QHash<QString, MessageWindow*>& localWindows()
{
  static QHash<QString, MessageWindow*> windows;
  return windows;
}

int g_windowSerial = 0;

const QRegularExpression& windowSocketPattern()
{
  static const QRegularExpression re(
      QStringLiteral("^win-(?<pid>\\d+)-(?<serial>\\d+)-(?<title>[A-Za-z0-9%._~-]*)\\.sock$"));
  return re;
}

// Socket paths are limited to 107 bytes; the title is only a label, so it is
// cut to fit.
QString encodeTitle(const QString& title, int room)
{
  QByteArray enc = QUrl::toPercentEncoding(title);
  if (enc.size() > room) {
    enc.truncate(std::max(0, room));
    // Never leave half of a %XX escape.
    const int pct = enc.lastIndexOf('%');
    if (pct >= 0 && pct > enc.size() - 3)
      enc.truncate(pct);
  }
  return QString::fromLatin1(enc);
}

// The private folder of the sockets, made as Folders' private folders are;
// the cause of a refusal is kept for lastRuntimeError().
bool createPrivateFolder(const QString& dir)
{
  QString why;
  const bool made = makePrivateFolder(dir, &why);
  g_runtimeError = why;
  return made;
}

// Connects to a listening socket of this user, or fails at once when the
// socket is stale (its process gone, nobody listening), removing it.
bool connectChecked(QLocalSocket& socket, const QString& path, qint64 pid, int timeoutMs)
{
  if (pid > 0 && !ipc::processAlive(pid)) {
    QFile::remove(path);
    return false;
  }
  if (!ipc::socketFileIsOurs(path))
    return false;
  socket.connectToServer(path);
  if (!socket.waitForConnected(std::max(0, timeoutMs))) {
    if (socket.error() == QLocalSocket::ConnectionRefusedError)
      QFile::remove(path);
    return false;
  }
  if (!ipc::peerIsSameUser(socket.socketDescriptor())) {
    socket.abort();
    return false;
  }
  return true;
}

int remaining(const QDeadlineTimer& deadline)
{
  return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

// --- shared pieces -----------------------------------------------------------

namespace ipc {

bool peerIsSameUser(qintptr socketDescriptor)
{
  if (socketDescriptor < 0)
    return false;
  struct ucred cred;
  socklen_t len = sizeof(cred);
  if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return false;
  return cred.uid == ::geteuid();
}

bool socketFileIsOurs(const QString& path)
{
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  return S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

bool processAlive(qint64 pid)
{
  if (pid <= 0)
    return false;
  if (pid == QCoreApplication::applicationPid())
    return true;
  return !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

QList<SocketEntry> liveSockets(const QString& dir, const QRegularExpression& pattern)
{
  QList<SocketEntry> entries;
  const QStringList names =
      QDir(dir).entryList(QDir::System | QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& name : names) {
    SocketEntry e;
    e.match = pattern.match(name);
    if (!e.match.hasMatch())
      continue;
    e.path = dir + QLatin1Char('/') + name;
    e.pid = e.match.captured(u"pid").toLongLong();
    e.serial = e.match.captured(u"serial").toLongLong();
    if (!processAlive(e.pid)) {
      QFile::remove(e.path);
      continue;
    }
    if (socketFileIsOurs(e.path))
      entries.append(e);
  }
  std::sort(entries.begin(), entries.end(), [](const SocketEntry& a, const SocketEntry& b) {
    return a.pid != b.pid ? a.pid < b.pid : a.serial < b.serial;
  });
  return entries;
}

} // namespace ipc

// --- registered messages and the folder ---------------------------------------

quint32 registerWindowMessage(const QString& name)
{
  // Registered names match without regard to case, as atoms do. FNV-1a is
  // stable across processes and builds, unlike qHash.
  const QByteArray bytes = name.toLower().toUtf8();
  quint32 h = 2166136261u;
  for (char c : bytes) {
    h ^= quint8(c);
    h *= 16777619u;
  }
  return 0xC000u + (h % 0x4000u);
}

QString userRuntimeDir(const QString& runUserRoot, const QString& tmpRoot)
{
  // Not $XDG_RUNTIME_DIR: sudo, su and runuser drop or change it, and a
  // process started that way would not find the windows of the same user's
  // desktop session (nor they its own).
  const uid_t uid = ::geteuid();
  const QString own = QStringLiteral("%1/%2").arg(runUserRoot).arg(uid);
  struct stat st;
  if (::lstat(QFile::encodeName(own).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == uid)
    return own + QStringLiteral("/velmish");
  return QStringLiteral("%1/velmish-%2").arg(tmpRoot).arg(uid);
}

QStringList otherRuntimeDirs(const QString& first, const QString& runUserRoot,
                             const QString& tmpRoot)
{
  const uid_t uid = ::geteuid();
  const QString places[] = {QStringLiteral("%1/%2/velmish").arg(runUserRoot).arg(uid),
                            QStringLiteral("%1/velmish-%2").arg(tmpRoot).arg(uid)};
  QStringList dirs;
  for (const QString& place : places) {
    const QString dir = QDir::cleanPath(place);
    struct stat st;
    // Only looked in, never made: a folder of the user's own, for the user
    // alone, as runtimeDir() leaves it.
    if (dir != QDir::cleanPath(first) && ::lstat(QFile::encodeName(dir).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0077) == 0)
      dirs << dir;
  }
  return dirs;
}

QStringList runtimeDirs()
{
  const QString first = runtimeDir();
  if (first.isEmpty())
    return {};
  // A folder set for this process (as tests do) is its only one.
  if (!qEnvironmentVariableIsEmpty("VELMISH_RUNTIME_DIR"))
    return {first};
  return QStringList{first} + otherRuntimeDirs(first);
}

std::vector<int> lockInEvery(const QStringList& dirs, const QString& name, QString* why)
{
  if (why)
    why->clear();
  std::vector<int> held;
  for (const QString& dir : dirs) {
    // In the folder the writer's walk holds, made by whoever the walk acts
    // for, never through a link.
    QString folderWhy;
    const platform::UserFolder folder = platform::UserFolder::open(dir, &folderWhy);
    const int fd = folder.isValid() ? folder.lock(QFile::encodeName(name)) : -1;
    if (fd >= 0) {
      held.push_back(fd);
      continue;
    }
    const int cause = errno;
    // Not held by another process: no waiting makes it free.
    if (why && !folder.isValid())
      *why = folderWhy;
    else if (why && cause != EWOULDBLOCK)
      *why = QStringLiteral("The lock file %1 cannot be held: %2.")
                 .arg(QDir::toNativeSeparators(dir + QLatin1Char('/') + name),
                      cause == ELOOP    ? QStringLiteral("it is a link, which is not followed")
                      : cause == EISDIR ? QStringLiteral("it is a folder")
                      : cause == EINVAL ? QStringLiteral("it is not a regular file")
                                        : qt_error_string(cause));
    // Held elsewhere (or not to be had): nothing is kept, so the other
    // process is never kept from any of them by this one.
    for (int h : held)
      ::close(h);
    return {};
  }
  return held;
}

QString runtimeDir()
{
  g_runtimeError.clear();
  QString dir = qEnvironmentVariable("VELMISH_RUNTIME_DIR");
  if (dir.isEmpty())
    dir = userRuntimeDir();
  dir = QDir::cleanPath(QDir(dir).absolutePath());
  if (!createPrivateFolder(dir))
    return QString();
  return dir;
}

QString lastRuntimeError()
{
  return g_runtimeError;
}

// --- enumerate, send, post ------------------------------------------------------

QList<WindowHandle> enumWindows()
{
  return enumWindows(runtimeDirs());
}

QList<WindowHandle> enumWindows(const QStringList& dirs)
{
  QList<WindowHandle> result;
  for (const QString& dir : dirs) {
    for (const ipc::SocketEntry& e : ipc::liveSockets(dir, windowSocketPattern())) {
      WindowHandle handle;
      handle.socketPath = e.path;
      handle.pid = e.pid;
      handle.title = QUrl::fromPercentEncoding(e.match.captured(u"title").toLatin1());
      result.append(handle);
    }
  }
  return result;
}

std::optional<qint64> sendMessageTimeout(const WindowHandle& window, quint32 message, qint64 wParam,
                                         qint64 lParam, int timeoutMs)
{
  if (MessageWindow* local = localWindows().value(window.socketPath))
    return local->dispatch(message, wParam, lParam);

  const QDeadlineTimer deadline(std::max(0, timeoutMs));
  QLocalSocket socket;
  if (!connectChecked(socket, window.socketPath, window.pid, remaining(deadline)))
    return std::nullopt;
  QJsonObject request{{"type", "send"}, {"msg", qint64(message)}, {"w", wParam}, {"l", lParam}};
  socket.write(ipc::encodeFrame(request));
  while (socket.bytesToWrite() > 0) {
    if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining(deadline)))
      return std::nullopt;
  }
  ipc::FrameReader reader(messageFrameCap);
  QJsonObject reply;
  for (;;) {
    reader.append(socket.readAll());
    const auto r = reader.next(reply);
    if (r == ipc::FrameReader::Result::Frame)
      break;
    if (r == ipc::FrameReader::Result::Bad)
      return std::nullopt;
    if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState ||
        !socket.waitForReadyRead(remaining(deadline)))
      return std::nullopt;
  }
  const QJsonValue result = reply.value("result");
  if (!result.isDouble())
    return std::nullopt;
  return result.toInteger();
}

bool postMessage(const WindowHandle& window, quint32 message, qint64 wParam, qint64 lParam)
{
  if (MessageWindow* local = localWindows().value(window.socketPath)) {
    QPointer<MessageWindow> target(local);
    QMetaObject::invokeMethod(
        local,
        [target, message, wParam, lParam] {
          if (target)
            target->deliverPosted(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return true;
  }
  // Writing a few bytes into a local socket does not block; the short bound
  // is only for a peer that accepts nothing at all.
  QLocalSocket socket;
  if (!connectChecked(socket, window.socketPath, window.pid, 1000))
    return false;
  QJsonObject request{{"type", "post"}, {"msg", qint64(message)}, {"w", wParam}, {"l", lParam}};
  socket.write(ipc::encodeFrame(request));
  const QDeadlineTimer deadline(1000);
  while (socket.bytesToWrite() > 0) {
    if (deadline.hasExpired() || !socket.waitForBytesWritten(remaining(deadline)))
      return false;
  }
  socket.disconnectFromServer();
  return true;
}

// --- the window -------------------------------------------------------------------

namespace {

// One accepted connection: answers sent messages, delivers posted ones,
// closes on anything it cannot parse.
class MessageConnection : public ipc::FrameConnection {
public:
  MessageConnection(int fd, MessageWindow* window)
      : FrameConnection(fd, messageFrameCap, window), m_window(window)
  {
  }

private:
  std::optional<QJsonObject> handle(const QJsonObject& frame) override
  {
    const QString type = frame.value("type").toString();
    const QJsonValue msg = frame.value("msg");
    if ((type != "send" && type != "post") || !msg.isDouble())
      return std::nullopt;
    const qint64 number = msg.toInteger(-1);
    if (number < 0 || number > 0xFFFFFFFFLL)
      return std::nullopt;
    const qint64 w = frame.value("w").toInteger();
    const qint64 l = frame.value("l").toInteger();
    if (type == "post") {
      m_window->deliverPosted(quint32(number), w, l);
      return QJsonObject();
    }
    return QJsonObject{{"result", m_window->dispatch(quint32(number), w, l)}};
  }

  QPointer<MessageWindow> m_window;
};

} // namespace

MessageWindow::MessageWindow(const QString& title, QObject* parent)
    : QObject(parent), m_title(title)
{
}

MessageWindow::~MessageWindow()
{
  if (m_server) {
    localWindows().remove(m_path);
    delete m_server; // removes the socket file
  }
}

bool MessageWindow::listen()
{
  if (m_server)
    return true;
  const QString dir = runtimeDir();
  if (dir.isEmpty()) {
    m_error = lastRuntimeError();
    return false;
  }
  const QString head = QStringLiteral("%1/win-%2-%3-")
                           .arg(dir)
                           .arg(QCoreApplication::applicationPid())
                           .arg(++g_windowSerial);
  const int room = 100 - int(QFile::encodeName(head).size()) - 5;
  const QString path = head + encodeTitle(m_title, room) + QStringLiteral(".sock");
  if (QFile::encodeName(path).size() > 107) {
    m_error = QStringLiteral("The socket folder %1 has too long a path.").arg(dir);
    return false;
  }
  // Windows of killed processes are swept as each program opens its own.
  ipc::liveSockets(dir, windowSocketPattern());
  auto* server = new ipc::LocalServer(this);
  QFile::remove(path); // a name with our own pid can only be a leftover of ours
  if (!server->listen(path)) {
    m_error = server->errorString();
    delete server;
    return false;
  }
  connect(server, &ipc::LocalServer::newConnection, this,
          [this](int fd) { new MessageConnection(fd, this); });
  m_server = server;
  m_path = path;
  localWindows().insert(path, this);
  return true;
}

QString MessageWindow::socketPath() const
{
  return m_path;
}

WindowHandle MessageWindow::handle() const
{
  WindowHandle h;
  h.socketPath = m_path;
  h.pid = QCoreApplication::applicationPid();
  h.title = m_title;
  return h;
}

qint64 MessageWindow::dispatch(quint32 message, qint64 wParam, qint64 lParam)
{
  return m_handler ? m_handler(message, wParam, lParam) : 0;
}

void MessageWindow::deliverPosted(quint32 message, qint64 wParam, qint64 lParam)
{
  emit messagePosted(message, wParam, lParam);
  if (m_handler)
    m_handler(message, wParam, lParam);
}

} // namespace platform
