#include "OtherProcess.h"
#include "PeerProcess.h"
#include "RawPeer.h"
#include "StaleSocket.h"
#include "SteppedClock.h"
#include "TestEnvironment.h"

#include "platform/WindowMessages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <grp.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using platform::MessageWindow;
using platform::WindowHandle;
using rawpeer::closedWithoutReply;
using rawpeer::connectRaw;
using rawpeer::paddedFrame;
using rawpeer::writeUntilCut;

namespace {

constexpr uid_t nobody = 65534;

// The id of a process that has just ended.
qint64 deadPid()
{
  QProcess p;
  p.start("true", {});
  p.waitForFinished(10000);
  return p.processId() ? p.processId() : 999999;
}

QByteArray frame(const QJsonObject& o)
{
  return platform::ipc::encodeFrame(o);
}

QByteArray sendFrame(quint32 message)
{
  return frame(QJsonObject{{"type", "send"}, {"msg", qint64(message)}, {"w", 0}, {"l", 0}});
}

// Reads one reply frame from a raw connection; empty on close.
QJsonObject readReply(QLocalSocket& socket)
{
  platform::ipc::FrameReader reader(1 << 20);
  QJsonObject out;
  for (int i = 0; i < 100; ++i) {
    reader.append(socket.readAll());
    if (reader.next(out) == platform::ipc::FrameReader::Result::Frame)
      return out;
    if (socket.state() != QLocalSocket::ConnectedState)
      break;
    socket.waitForReadyRead(100);
    QCoreApplication::processEvents();
  }
  return {};
}

// Sets VELMISH_RUNTIME_DIR for one test and puts it back.
class RuntimeDirOverride {
public:
  explicit RuntimeDirOverride(const QString& dir) : m_old(qgetenv("VELMISH_RUNTIME_DIR"))
  {
    qputenv("VELMISH_RUNTIME_DIR", QFile::encodeName(dir));
  }
  ~RuntimeDirOverride() { qputenv("VELMISH_RUNTIME_DIR", m_old); }

private:
  QByteArray m_old;
};

} // namespace

class TestWinMsg : public QObject {
  Q_OBJECT
private slots:
  void registeredNumbers_data();
  void registeredNumbers();
  void registeredNumbersDifferByName();
  void runtimeFolderIsPrivate();
  void runtimeFolderRefused_data();
  void runtimeFolderRefused();
  void rootMakesTheUsersRuntimeFolder_data();
  void rootMakesTheUsersRuntimeFolder();
  void runtimeFolderWhateverTheEnvironment_data();
  void runtimeFolderWhateverTheEnvironment();
  void otherRuntimeFolder_data();
  void otherRuntimeFolder();
  void oneLockOverEveryFolder();
  void windowsFoundInEveryFolder();
  void enumeratesOwnWindowsInOrder();
  void sendToOwnWindowCallsHandler();
  void sendAcrossProcesses_data();
  void sendAcrossProcesses();
  void deadProcessSocketRemoved();
  void socketWithoutListenerFailsAtOnce();
  void openingAWindowSweepsDeadOnes();
  void clientLookingWhileAWindowStartsRemovesNothing();
  void foreignSocketRefused();
  void foreignPeerRefusedByServer();
  void malformedFrameClosesOnlyThatConnection_data();
  void malformedFrameClosesOnlyThatConnection();
  void completeFramesAnsweredBeforeClose_data();
  void completeFramesAnsweredBeforeClose();
  void frameSizeCap_data();
  void frameSizeCap();
  void keepsListeningWhenOutOfDescriptors();
  void nonReadingPeerIsDropped();
  void postToOwnWindowIsQueued();
  void postQuitEndsPeer();
  void postToDeadWindowFails();
};

void TestWinMsg::registeredNumbers_data()
{
  QTest::addColumn<QString>("name");
  QTest::newRow("presence") << "WM_ISTANDRILRUNNING";
  QTest::newRow("short") << "A";
  QTest::newRow("empty") << "";
  QTest::newRow("non-ascii") << QString::fromUtf8("Fenêtre ✓");
}

void TestWinMsg::registeredNumbers()
{
  QFETCH(QString, name);
  const quint32 n = platform::registerWindowMessage(name);
  QVERIFY(n >= 0xC000 && n <= 0xFFFF);
  QCOMPARE(platform::registerWindowMessage(name), n);
  // Registered names match without regard to case.
  QCOMPARE(platform::registerWindowMessage(name.toLower()), n);
  QCOMPARE(platform::registerWindowMessage(name.toUpper()), n);
}

void TestWinMsg::registeredNumbersDifferByName()
{
  // Fixed: every build and process must agree on the presence message.
  QCOMPARE(platform::registerWindowMessage("WM_ISTANDRILRUNNING"), 0xC2D9u);
  QVERIFY(platform::registerWindowMessage("WM_ISTANDRILRUNNING") !=
          platform::registerWindowMessage("WM_ISTANDRILRUNNIN"));
}

void TestWinMsg::runtimeFolderIsPrivate()
{
  QTemporaryDir base;
  const QString dir = base.path() + "/a/b/sockets";
  {
    RuntimeDirOverride env(dir);
    QCOMPARE(platform::runtimeDir(), dir);
  }
  struct stat st;
  QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0700u);

  // A folder of ours that others can read is made private again.
  ::chmod(QFile::encodeName(dir).constData(), 0755);
  {
    RuntimeDirOverride env(dir);
    QCOMPARE(platform::runtimeDir(), dir);
  }
  ::lstat(QFile::encodeName(dir).constData(), &st);
  QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestWinMsg::runtimeFolderWhateverTheEnvironment_data()
{
  QTest::addColumn<QString>("userFolder"); // what <root>/<uid> is
  QTest::addColumn<bool>("used");
  QTest::newRow("the user's own folder") << "own" << true;
  QTest::newRow("none") << "none" << false;
  QTest::newRow("a link to a folder of the user") << "link" << false;
  QTest::newRow("another user's folder") << "foreign" << false;
}

// A start under sudo or runuser has another XDG_RUNTIME_DIR, or none: it
// finds the same windows all the same, in the user's session folder when
// that is theirs, else in the one fixed fallback.
void TestWinMsg::runtimeFolderWhateverTheEnvironment()
{
  QFETCH(QString, userFolder);
  QFETCH(bool, used);
  QTemporaryDir root;
  const QString own = root.path() + QString("/%1").arg(::geteuid());
  if (userFolder == "own") {
    QVERIFY(QDir().mkpath(own));
  } else if (userFolder == "link") {
    QVERIFY(QDir().mkpath(root.path() + "/elsewhere"));
    QVERIFY(QFile::link(root.path() + "/elsewhere", own));
  } else if (userFolder == "foreign") {
    if (::geteuid() != 0)
      QSKIP("Needs root to give a folder to another user");
    QVERIFY(QDir().mkpath(own));
    QCOMPARE(::chown(QFile::encodeName(own).constData(), nobody, nobody), 0);
  }
  const QString expected = used ? own + "/velmish" : QString("/tmp/velmish-%1").arg(::geteuid());
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const bool wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
  for (const char* xdg : {"", "/run/user/elsewhere", "/tmp/other-session"}) {
    if (*xdg)
      qputenv("XDG_RUNTIME_DIR", xdg);
    else
      qunsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(platform::userRuntimeDir(root.path()), expected);
  }
  if (wasSet)
    qputenv("XDG_RUNTIME_DIR", saved);
  else
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestWinMsg::runtimeFolderRefused_data()
{
  QTest::addColumn<QString>("kind");
  QTest::newRow("symbolic link") << "link";
  QTest::newRow("other user's folder") << "foreign";
  QTest::newRow("a plain file") << "file";
}

void TestWinMsg::runtimeFolderRefused()
{
  QFETCH(QString, kind);
  QTemporaryDir base;
  const QString dir = base.path() + "/sockets";
  if (kind == "link") {
    QDir().mkpath(base.path() + "/real");
    QVERIFY(QFile::link(base.path() + "/real", dir));
  } else if (kind == "foreign") {
    if (::geteuid() != 0)
      QSKIP("Needs root to give a folder to another user");
    QDir().mkpath(dir);
    QCOMPARE(::chown(QFile::encodeName(dir).constData(), nobody, nobody), 0);
  } else {
    QFile f(dir);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  RuntimeDirOverride env(dir);
  QCOMPARE(platform::runtimeDir(), QString());
  QVERIFY(!platform::lastRuntimeError().isEmpty());
  MessageWindow window("refused");
  QVERIFY(!window.listen());
  QVERIFY(!window.errorString().isEmpty());
  QVERIFY(platform::enumWindows().isEmpty());
}

void TestWinMsg::rootMakesTheUsersRuntimeFolder_data()
{
  QTest::addColumn<QString>("made"); // what is missing in the user's folder
  QTest::newRow("the socket folder") << "velmish";
  QTest::newRow("a folder on the way too") << "more/velmish";
}

// A root program given a user's runtime folder makes what is missing there
// as that user: its own windows listen in it, and the user's programs take
// the folder afterwards instead of refusing it as another user's.
void TestWinMsg::rootMakesTheUsersRuntimeFolder()
{
  QFETCH(QString, made);
  if (::geteuid() != 0)
    QSKIP("Needs root to act in another user's folder");
  QTemporaryDir base;
  QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0711), 0);
  const QString user = base.path() + "/user";
  QVERIFY(QDir().mkpath(user));
  QCOMPARE(::chown(QFile::encodeName(user).constData(), nobody, nobody), 0);
  QCOMPARE(::chmod(QFile::encodeName(user).constData(), 0700), 0);
  const QString dir = user + "/" + made;
  RuntimeDirOverride env(dir);
  {
    QCOMPARE(platform::runtimeDir(), dir);
    MessageWindow window("root's");
    QVERIFY2(window.listen(), qPrintable(window.errorString()));
    QVERIFY(QFileInfo(window.socketPath()).exists());
  }
  for (QString part = dir; part != user; part = QFileInfo(part).path()) {
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(part).constData(), &st), 0);
    QVERIFY2(S_ISDIR(st.st_mode) && st.st_uid == nobody, qPrintable(part));
  }
  const otherprocess::ChildAnswer answer = otherprocess::inChild([](QByteArray& output) {
    const gid_t groups[] = {nobody};
    if (::setgroups(1, groups) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      return 10;
    output =
        QFile::encodeName(platform::runtimeDir()) + '|' + platform::lastRuntimeError().toUtf8();
    return 0;
  });
  QCOMPARE(answer.status, 0);
  QCOMPARE(answer.output, QFile::encodeName(dir) + '|');
}

void TestWinMsg::otherRuntimeFolder_data()
{
  QTest::addColumn<bool>("session"); // the process's own folder is the session's, else the fallback
  QTest::addColumn<QString>("other"); // what the other place is
  QTest::addColumn<bool>("used");
  QTest::newRow("a session start, a fallback folder of the user's") << true << "own" << true;
  QTest::newRow("a fallback start, a session folder of the user's") << false << "own" << true;
  QTest::newRow("no other folder") << true << "none" << false;
  QTest::newRow("another folder open to others") << true << "open" << false;
  QTest::newRow("a link to a folder of the user") << false << "link" << false;
  QTest::newRow("another user's folder") << true << "foreign" << false;
}

// A host started before a login made the session folder made its sockets
// and its lock in the fallback; a process started later, in the session,
// looks there too, and the other way round: only in a private folder of the
// user's own, which it never makes.
void TestWinMsg::otherRuntimeFolder()
{
  QFETCH(bool, session);
  QFETCH(QString, other);
  QFETCH(bool, used);
  QTemporaryDir root;
  const QString run = root.path() + "/run";
  const QString tmp = root.path() + "/tmp";
  const QString sessionDir = run + QString("/%1/velmish").arg(::geteuid());
  const QString fallbackDir = tmp + QString("/velmish-%1").arg(::geteuid());
  const QString first = session ? sessionDir : fallbackDir;
  const QString second = session ? fallbackDir : sessionDir;
  QVERIFY(QDir().mkpath(first));
  QVERIFY(QDir().mkpath(QFileInfo(second).absolutePath()));
  const QByteArray native = QFile::encodeName(second);
  if (other == "link") {
    QVERIFY(QDir().mkpath(root.path() + "/elsewhere"));
    QVERIFY(QFile::link(root.path() + "/elsewhere", second));
  } else if (other != "none") {
    QVERIFY(QDir().mkpath(second));
    QCOMPARE(::chmod(native.constData(), other == "open" ? 0755 : 0700), 0);
  }
  if (other == "foreign") {
    if (::geteuid() != 0)
      QSKIP("Needs root to give a folder to another user");
    QCOMPARE(::chown(native.constData(), nobody, nobody), 0);
  }
  QCOMPARE(platform::otherRuntimeDirs(first, run, tmp), used ? QStringList{second} : QStringList());
  QVERIFY(other != "none" || !QFileInfo::exists(second));
}

// The lock is the user's, not a folder's: held in one folder, it keeps a
// process that looks in that one and another away, and that process keeps
// nothing held.
void TestWinMsg::oneLockOverEveryFolder()
{
  QTemporaryDir root;
  const QString a = root.path() + "/a";
  const QString b = root.path() + "/b";
  QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
  std::vector<int> first = platform::lockInEvery({a}, "host.lock");
  QCOMPARE(first.size(), size_t(1));
  QVERIFY(platform::lockInEvery({b, a}, "host.lock").empty());
  QVERIFY(platform::lockInEvery({a, b}, "host.lock").empty());
  // The one refused held nothing on the way.
  std::vector<int> other = platform::lockInEvery({b}, "host.lock");
  QCOMPARE(other.size(), size_t(1));
  QVERIFY(platform::lockInEvery({b, a}, "host.lock").empty());
  for (int fd : first)
    ::close(fd);
  for (int fd : other)
    ::close(fd);
  std::vector<int> both = platform::lockInEvery({b, a}, "host.lock");
  QCOMPARE(both.size(), size_t(2));
  for (int fd : both)
    ::close(fd);
}

// A window whose socket is in the other folder is found as one in the
// process's own.
void TestWinMsg::windowsFoundInEveryFolder()
{
  QTemporaryDir root;
  const QString own = root.path() + "/own";
  const QString other = root.path() + "/other";
  QVERIFY(QDir().mkpath(own));
  std::unique_ptr<MessageWindow> window;
  {
    RuntimeDirOverride env(other);
    window = std::make_unique<MessageWindow>("In the other folder");
    QVERIFY(window->listen());
  }
  QCOMPARE(platform::enumWindows({own}).size(), 0);
  const QList<WindowHandle> found = platform::enumWindows({own, other});
  QCOMPARE(found.size(), 1);
  QCOMPARE(found.first().title, QString("In the other folder"));
  QCOMPARE(platform::sendMessageTimeout(found.first(), 0xC100, 0, 0, 2000),
           std::optional<qint64>(0));
}

void TestWinMsg::enumeratesOwnWindowsInOrder()
{
  auto* first = new MessageWindow("First window");
  MessageWindow second("Second/window with a long title that will not fit in the name of a socket "
                       "file at all");
  QVERIFY(first->listen());
  QVERIFY(second.listen());
  const QString firstPath = first->socketPath();

  QStringList titles;
  for (const WindowHandle& w : platform::enumWindows()) {
    QCOMPARE(w.pid, QCoreApplication::applicationPid());
    titles << w.title;
  }
  QCOMPARE(titles.size(), 2);
  QCOMPARE(titles.at(0), QString("First window"));
  QVERIFY(second.socketPath().size() < 108);
  QVERIFY(titles.at(1).startsWith("Second/window"));

  delete first;
  QVERIFY(!QFile::exists(firstPath));
  QCOMPARE(platform::enumWindows().size(), 1);
}

void TestWinMsg::sendToOwnWindowCallsHandler()
{
  MessageWindow window("own");
  QList<qint64> seen;
  window.setHandler([&](quint32 m, qint64 w, qint64 l) {
    seen << m << w << l;
    return qint64(-42);
  });
  QVERIFY(window.listen());
  const auto answer = platform::sendMessageTimeout(window.handle(), 0xC123, 7, -8, 1000);
  QVERIFY(answer.has_value());
  QCOMPARE(*answer, qint64(-42));
  QCOMPARE(seen, (QList<qint64>{0xC123, 7, -8}));
}

void TestWinMsg::sendAcrossProcesses_data()
{
  QTest::addColumn<qint64>("answer");
  QTest::newRow("positive") << qint64(7);
  QTest::newRow("zero") << qint64(0);
  QTest::newRow("negative") << qint64(-3);
  QTest::newRow("large") << qint64(0x7FFFFFFF);
}

void TestWinMsg::sendAcrossProcesses()
{
  QFETCH(qint64, answer);
  PeerProcess peer;
  QVERIFY(peer.start({"--answer", QString::number(answer), "--title", "peer"}));
  bool listed = false;
  for (const WindowHandle& w : platform::enumWindows())
    listed = listed || (w.pid == peer.pid() && w.title == "peer");
  QVERIFY(listed);
  const auto reply = platform::sendMessageTimeout(peer.handle(), 0xC000, 1, 2, 10000);
  QVERIFY(reply.has_value());
  QCOMPARE(*reply, answer);
}

void TestWinMsg::deadProcessSocketRemoved()
{
  // Killed outright, the peer leaves its socket file behind.
  PeerProcess peer;
  QVERIFY(peer.start({"--answer", "1"}));
  const WindowHandle handle = peer.handle();
  peer.stop();
  QVERIFY(QFile::exists(handle.socketPath));

  // Even with a long time-out the call fails at once: the process is gone.
  QElapsedTimer clock;
  clock.start();
  QVERIFY(!platform::sendMessageTimeout(handle, 0xC000, 0, 0, 600000).has_value());
  qInfo() << "dead window answered in" << clock.elapsed() << "ms";
  QVERIFY(!QFile::exists(handle.socketPath));

  // The same through enumeration, with a socket named after a dead process.
  const QString stale = platform::runtimeDir() + QString("/win-%1-1-gone.sock").arg(deadPid());
  QVERIFY(makeStaleSocket(stale));
  QVERIFY(platform::enumWindows().isEmpty());
  QVERIFY(!QFile::exists(stale));
}

void TestWinMsg::socketWithoutListenerFailsAtOnce()
{
  // A live process (init) but nobody listening: refused at once and removed.
  const QString stale = platform::runtimeDir() + "/win-1-1-nolistener.sock";
  QVERIFY(makeStaleSocket(stale));
  const WindowHandle handle{stale, 1, "nolistener"};
  QVERIFY(!platform::sendMessageTimeout(handle, 0xC000, 0, 0, 600000).has_value());
  QVERIFY(!QFile::exists(stale));
}

// A killed tool's socket goes when the next program opens a window, whether
// or not that program ever looks for windows; a live process's stays.
void TestWinMsg::openingAWindowSweepsDeadOnes()
{
  const QString dead =
      platform::runtimeDir() + QString("/win-%1-1-Channelwise.sock").arg(deadPid());
  const QString live = platform::runtimeDir() + "/win-1-1-alive.sock";
  QVERIFY(makeStaleSocket(dead));
  QVERIFY(makeStaleSocket(live));
  MessageWindow window("opening");
  QVERIFY(window.listen());
  QVERIFY(!QFile::exists(dead));
  QVERIFY(QFile::exists(live));
  QFile::remove(live);
}

// A window between its socket's bind and its listen: a client that looks
// then (a tool's presence check polling while the host starts) must neither
// take the socket for a dead one and remove it, nor make the start fail.
void TestWinMsg::clientLookingWhileAWindowStartsRemovesNothing()
{
  QStringList seen;
  platform::ipc::setBoundObserver([&seen](const QString& path) {
    seen << path;
    const WindowHandle early{path, QCoreApplication::applicationPid(), "starting"};
    QVERIFY(!platform::sendMessageTimeout(early, 0xC000, 0, 0, 1000).has_value());
  });
  MessageWindow window("starting");
  window.setHandler([](quint32, qint64, qint64) -> qint64 { return 7; });
  const bool listening = window.listen();
  platform::ipc::setBoundObserver(nullptr);
  QVERIFY2(listening, qPrintable(window.errorString()));
  QCOMPARE(seen.size(), 1);
  QVERIFY(QFile::exists(window.socketPath()));
  // Found and answered as any window, from another process's side.
  QLocalSocket socket;
  socket.connectToServer(window.socketPath());
  QVERIFY(socket.waitForConnected(5000));
  socket.write(sendFrame(0xC000));
  QCOMPARE(readReply(socket).value("result").toInteger(), 7);
}

void TestWinMsg::foreignSocketRefused()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to give a socket to another user");
  PeerProcess peer;
  QVERIFY(peer.start({"--answer", "5"}));
  const QByteArray path = QFile::encodeName(peer.socketPath());
  QCOMPARE(::chown(path.constData(), nobody, nobody), 0);

  for (const WindowHandle& w : platform::enumWindows())
    QVERIFY(w.pid != peer.pid());
  QVERIFY(!platform::sendMessageTimeout(peer.handle(), 0xC000, 0, 0, 5000).has_value());
  QVERIFY(!platform::postMessage(peer.handle(), 0x047C, 0, 0));
  // Not ours, so not removed either.
  QVERIFY(QFile::exists(peer.socketPath()));

  QCOMPARE(::chown(path.constData(), 0, 0), 0);
  QCOMPARE(platform::sendMessageTimeout(peer.handle(), 0xC000, 0, 0, 5000).value_or(-1), 5);
}

void TestWinMsg::foreignPeerRefusedByServer()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to connect as another user");
  MessageWindow window("guarded");
  int calls = 0;
  window.setHandler([&](quint32, qint64, qint64) {
    ++calls;
    return qint64(1);
  });
  QVERIFY(window.listen());

  // Let another user reach the socket file, so only the peer check stands
  // in the way.
  const QByteArray root = QFile::encodeName(TestEnvironment::root());
  const QByteArray dir = QFile::encodeName(platform::runtimeDir());
  const QByteArray sock = QFile::encodeName(window.socketPath());
  ::chmod(root.constData(), 0711);
  ::chmod(dir.constData(), 0711);
  ::chmod(sock.constData(), 0777);
  const QByteArray request = sendFrame(0xC000);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
      ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.constData(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
      ::_exit(11);
    if (::write(fd, request.constData(), size_t(request.size())) != request.size())
      ::_exit(0); // closed before the request was even taken
    char buf[64];
    const ssize_t n = ::read(fd, buf, sizeof(buf));
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  QVERIFY(child > 0);
  int status = -1;
  for (int i = 0; i < 1000; ++i) {
    QTest::qWait(10);
    if (::waitpid(child, &status, WNOHANG) == child)
      break;
  }
  ::chmod(root.constData(), 0700);
  ::chmod(dir.constData(), 0700);
  if (!WIFEXITED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    QFAIL("the connection of another user was left open");
  }
  QCOMPARE(WEXITSTATUS(status), 0);
  QCOMPARE(calls, 0);
}

void TestWinMsg::malformedFrameClosesOnlyThatConnection_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QByteArray zero(4, '\0');
  QByteArray notJson(4, '\0');
  qToBigEndian<quint32>(5, notJson.data());

  QTest::newRow("binary garbage") << QByteArray("\0\0\0\x08\x89PNG\r\n\x1a\n", 12);
  QTest::newRow("zero length") << zero;
  QTest::newRow("not JSON") << notJson + "{oops";
  QByteArray array(4, '\0');
  qToBigEndian<quint32>(7, array.data());
  QTest::newRow("JSON array") << array + "[1,2,3]";
  QTest::newRow("unknown type") << frame(QJsonObject{{"type", "boom"}, {"msg", 1}});
  QTest::newRow("message not a number") << frame(QJsonObject{{"type", "send"}, {"msg", "x"}});
}

void TestWinMsg::malformedFrameClosesOnlyThatConnection()
{
  QFETCH(QByteArray, bytes);
  MessageWindow window("sturdy");
  window.setHandler([](quint32 m, qint64, qint64) { return qint64(m == 0xC001 ? 9 : 0); });
  QVERIFY(window.listen());

  QLocalSocket good;
  good.connectToServer(window.socketPath());
  QVERIFY(good.waitForConnected(5000));

  QLocalSocket bad;
  bad.connectToServer(window.socketPath());
  QVERIFY(bad.waitForConnected(5000));
  bad.write(bytes);
  bad.flush();
  QTRY_VERIFY_WITH_TIMEOUT(bad.state() == QLocalSocket::UnconnectedState, 30000);

  // The connection that was open all along still works...
  good.write(sendFrame(0xC001));
  QCOMPARE(readReply(good).value("result").toInteger(), qint64(9));

  // ...and so does a new one.
  QLocalSocket fresh;
  fresh.connectToServer(window.socketPath());
  QVERIFY(fresh.waitForConnected(5000));
  fresh.write(sendFrame(0xC001));
  QCOMPARE(readReply(fresh).value("result").toInteger(), qint64(9));
}

void TestWinMsg::completeFramesAnsweredBeforeClose_data()
{
  QTest::addColumn<QByteArray>("bad");
  // (Frames over the size cap: frameSizeCap.)
  QTest::newRow("zero length") << QByteArray(4, '\0');
  QTest::newRow("not JSON") << QByteArray("\0\0\0\x05{oops", 9);
  QTest::newRow("unknown type") << frame(QJsonObject{{"type", "boom"}, {"msg", 1}});
}

void TestWinMsg::completeFramesAnsweredBeforeClose()
{
  QFETCH(QByteArray, bad);
  MessageWindow window("answers first");
  window.setHandler([](quint32 m, qint64, qint64) { return qint64(m == 0xC001 ? 9 : 0); });
  QVERIFY(window.listen());
  QLocalSocket socket;
  socket.connectToServer(window.socketPath());
  QVERIFY(socket.waitForConnected(5000));
  // Two good frames and a bad one, all in one write.
  socket.write(sendFrame(0xC001) + sendFrame(0xC002) + bad);
  QCOMPARE(readReply(socket).value("result").toInteger(), qint64(9));
  QCOMPARE(readReply(socket).value("result").toInteger(), qint64(0));
  QVERIFY(closedWithoutReply(socket));
}

void TestWinMsg::frameSizeCap_data()
{
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("answered");
  QTest::newRow("exactly the cap") << platform::ipc::messageFrameCap << true;
  QTest::newRow("one byte over") << platform::ipc::messageFrameCap + 1 << false;
}

void TestWinMsg::frameSizeCap()
{
  QFETCH(qint64, size);
  QFETCH(bool, answered);
  MessageWindow window("capped");
  window.setHandler([](quint32, qint64, qint64) { return qint64(5); });
  QVERIFY(window.listen());
  QLocalSocket socket;
  socket.connectToServer(window.socketPath());
  QVERIFY(socket.waitForConnected(5000));
  // The whole body is sent, so a server without the cap would answer it.
  socket.write(
      paddedFrame(QJsonObject{{"type", "send"}, {"msg", 0xC000}, {"w", 0}, {"l", 0}}, size));
  if (answered)
    QCOMPARE(readReply(socket).value("result").toInteger(), qint64(5));
  else
    QVERIFY(closedWithoutReply(socket));
}

void TestWinMsg::keepsListeningWhenOutOfDescriptors()
{
  PeerProcess peer;
  QVERIFY(peer.start({"--answer", "4", "--max-files", "40"}));
  // Served, and a bad frame refused, before it runs out (the
  // undefined-behaviour checker, when built in, needs a descriptor of its
  // own the first time it checks a call).
  QCOMPARE(platform::sendMessageTimeout(peer.handle(), 0xC000, 0, 0, 5000).value_or(-1), qint64(4));
  {
    QLocalSocket bad;
    bad.connectToServer(peer.socketPath());
    QVERIFY(bad.waitForConnected(5000));
    bad.write(QByteArray(4, '\0'));
    QVERIFY(closedWithoutReply(bad));
  }
  // Far more connections than the peer has descriptors: some accepts fail.
  std::vector<std::unique_ptr<QLocalSocket>> burst;
  for (int i = 0; i < 100; ++i) {
    burst.push_back(std::make_unique<QLocalSocket>());
    burst.back()->connectToServer(peer.socketPath());
    QVERIFY(burst.back()->waitForConnected(5000));
  }
  QTest::qWait(300); // the peer meets the limit
  burst.clear();
  QVERIFY(QFile::exists(peer.socketPath()));
  std::optional<qint64> reply;
  for (int i = 0; i < 50 && !reply; ++i) {
    reply = platform::sendMessageTimeout(peer.handle(), 0xC000, 0, 0, 5000);
    if (!reply)
      QTest::qWait(100);
  }
  QCOMPARE(reply.value_or(-1), qint64(4));
  QCOMPARE(peer.process().state(), QProcess::Running);
}

void TestWinMsg::nonReadingPeerIsDropped()
{
  SteppedClock clock;
  MessageWindow window("flooded");
  window.setHandler([](quint32, qint64, qint64) { return qint64(3); });
  QVERIFY(window.listen());
  QLocalSocket good;
  good.connectToServer(window.socketPath());
  QVERIFY(good.waitForConnected(5000));
  // A raw socket, so nothing reads its answers behind the test's back.
  const int flood = connectRaw(window.socketPath());
  QVERIFY(flood >= 0);
  // Answers that the flooding peer never reads: once they pile up the
  // server stops reading from it, so its writes stall, and what the server
  // holds for it stays small.
  QByteArray requests;
  for (int i = 0; i < 100000; ++i)
    requests += sendFrame(0xC000);
  QCOMPARE(rawpeer::sendAll(flood, requests, 50), rawpeer::Sent::Stuck);
  QVERIFY2(platform::ipc::heldForPeers() < 1024 * 1024,
           qPrintable(QString::number(platform::ipc::heldForPeers())));
  // Others are served meanwhile.
  good.write(sendFrame(0xC000));
  QCOMPARE(readReply(good).value("result").toInteger(), qint64(3));
  // It is cut off once it has read nothing for the idle limit.
  clock.advance(platform::ipc::defaultIdleLimitMs - 1);
  QVERIFY(!rawpeer::isCut(flood));
  clock.advance(1);
  QVERIFY(rawpeer::isCut(flood));
  ::close(flood);
  good.write(sendFrame(0xC000));
  QCOMPARE(readReply(good).value("result").toInteger(), qint64(3));
}

void TestWinMsg::postToOwnWindowIsQueued()
{
  MessageWindow window("posted to");
  int handled = 0;
  window.setHandler([&](quint32, qint64, qint64) {
    ++handled;
    return qint64(1);
  });
  QVERIFY(window.listen());
  QSignalSpy spy(&window, &MessageWindow::messagePosted);
  QVERIFY(platform::postMessage(window.handle(), 0x047C, 3, 4));
  QCOMPARE(spy.count(), 0); // posting does not wait for the window
  QVERIFY(spy.wait(10000));
  QCOMPARE(spy.at(0).at(0).value<quint32>(), 0x047Cu);
  QCOMPARE(spy.at(0).at(1).value<qint64>(), qint64(3));
  QCOMPARE(spy.at(0).at(2).value<qint64>(), qint64(4));
  QCOMPARE(handled, 1);
}

void TestWinMsg::postQuitEndsPeer()
{
  PeerProcess peer;
  QVERIFY(peer.start({}));
  QVERIFY(platform::postMessage(peer.handle(), 0x047C, 5, 6));
  QCOMPARE(peer.readLine(), QString("posted 1148 5 6"));
  QVERIFY(peer.process().waitForFinished(10000));
  QCOMPARE(peer.process().exitStatus(), QProcess::NormalExit);
  QCOMPARE(peer.process().exitCode(), 0);
  // It removed its socket on the way out.
  QVERIFY(!QFile::exists(peer.socketPath()));
}

void TestWinMsg::postToDeadWindowFails()
{
  const qint64 pid = deadPid();
  const QString stale = platform::runtimeDir() + QString("/win-%1-1-gone.sock").arg(pid);
  QVERIFY(makeStaleSocket(stale));
  QVERIFY(!platform::postMessage(WindowHandle{stale, pid, {}}, 0x047C, 0, 0));
  QVERIFY(!QFile::exists(stale));
}

VELMISH_TEST_MAIN(TestWinMsg)
#include "tst_winmsg.moc"
