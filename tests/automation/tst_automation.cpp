#include "PeerProcess.h"
#include "RawPeer.h"
#include "SteppedClock.h"
#include "TestEnvironment.h"

#include "platform/Automation.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <vector>

using platform::AutomationError;
using platform::AutomationObject;
using platform::AutomationServer;

namespace {

// Runs f and returns the text of the AutomationError it throws ("" if none).
template <typename F> QString automationError(F f)
{
  try {
    f();
  } catch (const AutomationError& e) {
    return QString::fromUtf8(e.what());
  }
  return QString();
}

// A server that is not ours: answers every request with the given bytes
// (or nothing), to see how the client takes a broken reply.
class RawServer : public QObject {
public:
  RawServer(const QString& progId, QByteArray reply) : m_reply(std::move(reply))
  {
    const QString path =
        platform::runtimeDir() +
        QString("/auto-%1-%2-900.sock").arg(progId).arg(QCoreApplication::applicationPid());
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(path);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
      QLocalSocket* s = m_server.nextPendingConnection();
      connect(s, &QLocalSocket::readyRead, s, [this, s] {
        s->readAll();
        if (!m_reply.isEmpty())
          s->write(m_reply);
      });
    });
  }

private:
  QLocalServer m_server;
  QByteArray m_reply;
};

} // namespace

class TestAutomation : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void createByIdentifier();
  void unknownIdentifier();
  void methodNamesIgnoreCase_data();
  void methodNamesIgnoreCase();
  void valuesRoundTrip_data();
  void valuesRoundTrip();
  void byReferenceArguments();
  void unknownMethod();
  void emptyArgumentListKeepsTheTimeOut();
  void methodError();
  void deadServerInProcess();
  void deadServerProcess();
  void findsTheServerAgain();
  void staleServerSocket();
  void malformedReply_data();
  void malformedReply();
  void timeOut();
  void nestedCallsWhileWaiting();
  void completeFramesAnsweredBeforeClose_data();
  void completeFramesAnsweredBeforeClose();
  void frameSizeCap_data();
  void frameSizeCap();
  void keepsListeningWhenOutOfDescriptors();
  void nonReadingPeerIsDropped();
  void unfinishedFramesAreBounded();
  void callOrAnswerTooLargeForAFrame();
  void shedConnectionsLoseNoCall();
  void spareDescriptorTakesANewcomer();
  void callLostToAClosedConnectionIsSentOnceMore_data();
  void callLostToAClosedConnectionIsSentOnceMore();

private:
  std::unique_ptr<AutomationServer> m_server;
};

void TestAutomation::init()
{
  m_server = std::make_unique<AutomationServer>("Test.Object");
  m_server->addMethod("Echo", [](QVariantList& a) { return a.value(0); });
  m_server->addMethod("Count", [](QVariantList& a) { return QVariant(int(a.size())); });
  m_server->addMethod("Refs", [](QVariantList& a) {
    // First argument: text made upper case; second: integer incremented;
    // the third is left alone.
    a[0] = a.at(0).toString().toUpper();
    a[1] = a.at(1).toInt() + 1;
    return QVariant("done");
  });
  m_server->addMethod("Throw", [](QVariantList&) -> QVariant {
    throw std::runtime_error("the document is read-only");
  });
  QVERIFY(m_server->start());
}

void TestAutomation::cleanup()
{
  m_server.reset();
}

void TestAutomation::createByIdentifier()
{
  auto object = AutomationObject::create("test.OBJECT");
  QVERIFY(object);
  QCOMPARE(object->progId(), QString("test.OBJECT"));
  QVariantList args{"x"};
  QCOMPARE(object->call("Echo", args), QVariant("x"));
}

void TestAutomation::unknownIdentifier()
{
  const QString error = automationError([] { AutomationObject::create("No.Such.Object"); });
  QVERIFY2(error.contains("No.Such.Object") && error.contains("running"), qPrintable(error));
}

void TestAutomation::methodNamesIgnoreCase_data()
{
  QTest::addColumn<QString>("name");
  QTest::newRow("as added") << "Count";
  QTest::newRow("lower") << "count";
  QTest::newRow("upper") << "COUNT";
  QTest::newRow("mixed") << "cOuNt";
}

void TestAutomation::methodNamesIgnoreCase()
{
  QFETCH(QString, name);
  auto object = AutomationObject::create("Test.Object");
  QVariantList args{1, 2, 3};
  QCOMPARE(object->call(name, args), QVariant(3));
  QCOMPARE(object->call(name), QVariant(0));
}

void TestAutomation::valuesRoundTrip_data()
{
  QTest::addColumn<QVariant>("value");
  QTest::newRow("text") << QVariant("true");
  QTest::newRow("empty text") << QVariant(QString(""));
  QTest::newRow("unicode text") << QVariant(QString::fromUtf8("Grüße\r\n<b>✓</b>\x1e"));
  QTest::newRow("number-like text") << QVariant("42");
  QTest::newRow("integer") << QVariant(17);
  QTest::newRow("negative") << QVariant(-5);
  QTest::newRow("large") << QVariant(qlonglong(1) << 40);
  QTest::newRow("true") << QVariant(true);
  QTest::newRow("false") << QVariant(false);
  QTest::newRow("nothing") << QVariant();
}

void TestAutomation::valuesRoundTrip()
{
  QFETCH(QVariant, value);
  auto object = AutomationObject::create("Test.Object");
  QVariantList args{value};
  const QVariant back = object->call("Echo", args);
  QCOMPARE(back.metaType(), value.metaType());
  QCOMPARE(back, value);
  QCOMPARE(args.at(0), value);
}

void TestAutomation::byReferenceArguments()
{
  auto object = AutomationObject::create("Test.Object");
  QVariantList args{"abc", 41, "kept"};
  QCOMPARE(object->call("refs", args), QVariant("done"));
  QCOMPARE(args, (QVariantList{"ABC", 42, "kept"}));
}

void TestAutomation::unknownMethod()
{
  auto object = AutomationObject::create("Test.Object");
  const QString error = automationError([&] { object->call("NoSuchMethod"); });
  QVERIFY2(error.contains("NoSuchMethod") && error.contains("unknown method"), qPrintable(error));
  // The object stays usable.
  QCOMPARE(object->call("Count"), QVariant(0));
}

void TestAutomation::emptyArgumentListKeepsTheTimeOut()
{
  // "No arguments" written as {} must not turn into a time-out of 0.
  auto object = AutomationObject::create("Test.Object");
  QCOMPARE(object->call("Count", {}), QVariant(0));
}

void TestAutomation::methodError()
{
  auto object = AutomationObject::create("Test.Object");
  const QString error = automationError([&] { object->call("Throw"); });
  QVERIFY2(error.contains("the document is read-only"), qPrintable(error));
  QCOMPARE(object->call("Count"), QVariant(0));
}

void TestAutomation::deadServerInProcess()
{
  QTest::failOnWarning(QRegularExpression("."));
  auto object = AutomationObject::create("Test.Object");
  QCOMPARE(object->call("Count"), QVariant(0));
  m_server.reset();
  const QString error = automationError([&] { object->call("Count"); });
  QVERIFY2(error.contains("ended"), qPrintable(error));
  QVERIFY(!automationError([] { AutomationObject::create("Test.Object"); }).isEmpty());
}

void TestAutomation::deadServerProcess()
{
  QTest::failOnWarning(QRegularExpression("device not open"));
  PeerProcess peer;
  QVERIFY(peer.start({"--serve", "Peer.Object"}));
  auto object = AutomationObject::create("Peer.Object");
  QVariantList args{"mixed Case"};
  QCOMPARE(object->call("upper", args), QVariant(10));
  QCOMPARE(args.at(0), QVariant("MIXED CASE"));
  QVERIFY(automationError([&] { object->call("fail"); }).contains("it failed"));

  peer.stop();
  const QString error = automationError([&] { object->call("echo"); });
  QVERIFY2(error.contains("Peer.Object") && error.contains("ended"), qPrintable(error));
  // Its socket is gone with it, and a new object cannot be made.
  QVERIFY(automationError([] { AutomationObject::create("Peer.Object"); }).contains("running"));
}

void TestAutomation::findsTheServerAgain()
{
  // An object outlives the program that served it: its next call finds the
  // one that runs now, as a new object would, and calls go on there.
  std::shared_ptr<AutomationObject> object;
  {
    PeerProcess first;
    QVERIFY(first.start({"--serve", "Again.Object", "--title", "first"}));
    object = AutomationObject::create("Again.Object");
    QVERIFY(automationError([&] { object->call("echo"); }).isEmpty());
    first.stop();
  }
  const QString error = automationError([&] { object->call("echo"); });
  QVERIFY2(error.contains("ended") && error.contains("no other one is running"), qPrintable(error));
  PeerProcess second;
  QVERIFY(second.start({"--serve", "Again.Object", "--title", "second"}));
  QVariantList args{"found again"};
  QCOMPARE(object->call("upper", args), QVariant(11));
  QCOMPARE(args.at(0), QVariant("FOUND AGAIN"));
  // In this process too: a server stopped and a new one started.
  auto local = AutomationObject::create("Test.Object");
  QCOMPARE(local->call("Count"), QVariant(0));
  m_server.reset();
  QVERIFY(!automationError([&] { local->call("Count"); }).isEmpty());
  init();
  QVariantList three{1, 2, 3};
  QCOMPARE(local->call("Count", three), QVariant(3));
}

void TestAutomation::staleServerSocket()
{
  PeerProcess peer;
  QVERIFY(peer.start({"--serve", "Stale.Object"}));
  peer.stop(); // killed: the socket file stays behind
  const QStringList left =
      QDir(platform::runtimeDir()).entryList({"auto-stale.object-*"}, QDir::System);
  QCOMPARE(left.size(), 1);
  QVERIFY(automationError([] { AutomationObject::create("Stale.Object"); }).contains("running"));
  QVERIFY(QDir(platform::runtimeDir()).entryList({"auto-stale.object-*"}, QDir::System).isEmpty());
}

void TestAutomation::malformedReply_data()
{
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("garbage") << QByteArray("HTTP/1.0 200 OK\r\n\r\n");
  QTest::newRow("no result") << platform::ipc::encodeFrame(QJsonObject{{"id", 1}});
  QTest::newRow("no id") << platform::ipc::encodeFrame(QJsonObject{{"result", 1}});
  QTest::newRow("error not a text")
      << platform::ipc::encodeFrame(QJsonObject{{"id", 1}, {"error", 42}});
  QTest::newRow("error an empty text")
      << platform::ipc::encodeFrame(QJsonObject{{"id", 1}, {"error", ""}});
  QTest::newRow("error a list") << platform::ipc::encodeFrame(
      QJsonObject{{"id", 1}, {"error", QJsonArray{"a"}}});
}

void TestAutomation::malformedReply()
{
  QFETCH(QByteArray, reply);
  // One clear message, and nothing from the socket layer beside it.
  QTest::failOnWarning(QRegularExpression("."));
  RawServer raw("broken.object", reply);
  auto object = AutomationObject::create("Broken.Object");
  const QString error = automationError([&] { object->call("Anything"); });
  QCOMPARE(error, QString("Automation object \"Broken.Object\", method \"Anything\": its reply "
                          "could not be read"));
  QVERIFY(!automationError([&] { object->call("Anything"); }).isEmpty());
}

void TestAutomation::timeOut()
{
  RawServer silent("silent.object", QByteArray());
  auto object = AutomationObject::create("Silent.Object");
  const QString error = automationError([&] { object->call("Wait", 200); });
  QVERIFY2(error.contains("no answer"), qPrintable(error));
}

void TestAutomation::nestedCallsWhileWaiting()
{
  // The peer sleeps in its method; meanwhile a timer of ours makes a second
  // call on the same object. Both must get their own answers.
  PeerProcess peer;
  QVERIFY(peer.start({"--serve", "Nested.Object"}));
  auto object = AutomationObject::create("Nested.Object");
  int ticks = 0;
  QVariant inner;
  QTimer timer;
  timer.setInterval(20);
  connect(&timer, &QTimer::timeout, this, [&] {
    if (++ticks == 1) {
      QVariantList args{"inner"};
      inner = object->call("Echo", args);
    }
  });
  timer.start();
  QVariantList args{300};
  QCOMPARE(object->call("Sleep", args), QVariant(true));
  QTRY_VERIFY_WITH_TIMEOUT(inner.isValid(), 30000);
  QCOMPARE(inner, QVariant("inner"));
  QVERIFY(ticks >= 1);
}

// The socket of the automation server of this process.
QString ownServerSocket()
{
  const QStringList names =
      QDir(platform::runtimeDir())
          .entryList(
              {QString("auto-test.object-%1-*.sock").arg(QCoreApplication::applicationPid())},
              QDir::System);
  return names.isEmpty() ? QString() : platform::runtimeDir() + "/" + names.last();
}

QByteArray callFrame(qint64 id, const QString& method, const QJsonArray& args = {})
{
  return platform::ipc::encodeFrame(QJsonObject{{"id", id}, {"method", method}, {"args", args}});
}

void TestAutomation::completeFramesAnsweredBeforeClose_data()
{
  QTest::addColumn<QByteArray>("bad");
  // (Frames over the size cap: frameSizeCap.)
  QTest::newRow("zero length") << QByteArray(4, '\0');
  QTest::newRow("not JSON") << QByteArray("\0\0\0\x05{oops", 9);
  QTest::newRow("no id") << platform::ipc::encodeFrame(QJsonObject{{"method", "Echo"}});
  // Answered as id 1 it would look like another call's reply.
  QTest::newRow("an id that is not whole") << platform::ipc::encodeFrame(
      QJsonObject{{"id", 1.5}, {"method", "Echo"}, {"args", QJsonArray{"third"}}});
  // Ids a reply cannot carry back as sent: each would come back as 0 or as
  // a neighbour.
  for (const char* id : {"9223372036854775808", "18446744073709551616", "1e19", "1e300", "-1e300",
                         "9007199254740993"}) {
    const QByteArray body = QByteArray("{\"id\":") + id + ",\"method\":\"Echo\",\"args\":[\"x\"]}";
    QTest::newRow(qPrintable(QString("id %1").arg(id)))
        << platform::ipc::frameHead(body.size()) + body;
  }
}

void TestAutomation::completeFramesAnsweredBeforeClose()
{
  QFETCH(QByteArray, bad);
  QLocalSocket socket;
  socket.connectToServer(ownServerSocket());
  QVERIFY(socket.waitForConnected(5000));
  socket.write(callFrame(1, "Echo", {"first"}) + callFrame(2, "Echo", {"second"}) + bad);
  QCOMPARE(rawpeer::readReply(socket).value("result").toString(), QString("first"));
  QCOMPARE(rawpeer::readReply(socket).value("result").toString(), QString("second"));
  QVERIFY(rawpeer::closedWithoutReply(socket));
}

void TestAutomation::frameSizeCap_data()
{
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("answered");
  QTest::newRow("exactly the cap") << platform::ipc::automationFrameCap << true;
  QTest::newRow("one byte over") << platform::ipc::automationFrameCap + 1 << false;
}

void TestAutomation::frameSizeCap()
{
  QFETCH(qint64, size);
  QFETCH(bool, answered);
  QLocalSocket socket;
  socket.connectToServer(ownServerSocket());
  QVERIFY(socket.waitForConnected(5000));
  // The whole body is sent, so a server without the cap would answer it.
  socket.write(rawpeer::paddedFrame(
      QJsonObject{{"id", 1}, {"method", "Count"}, {"args", QJsonArray{1, 2}}}, size));
  if (answered)
    QCOMPARE(rawpeer::readReply(socket).value("result").toInt(), 2);
  else
    QVERIFY(rawpeer::closedWithoutReply(socket));
}

void TestAutomation::keepsListeningWhenOutOfDescriptors()
{
  PeerProcess peer;
  QVERIFY(peer.start({"--serve", "Starved.Object", "--max-files", "40"}));
  const QStringList names =
      QDir(platform::runtimeDir()).entryList({"auto-starved.object-*"}, QDir::System);
  QCOMPARE(names.size(), 1);
  const QString path = platform::runtimeDir() + "/" + names.first();
  // Served, and a bad frame refused, before it runs out (the
  // undefined-behaviour checker, when built in, needs a descriptor of its
  // own the first time it checks a call).
  QVariantList before{"before"};
  QCOMPARE(AutomationObject::create("Starved.Object")->call("Echo", before, 5000),
           QVariant("before"));
  {
    QLocalSocket bad;
    bad.connectToServer(path);
    QVERIFY(bad.waitForConnected(5000));
    bad.write(QByteArray(4, '\0'));
    QVERIFY(rawpeer::closedWithoutReply(bad));
  }
  // Far more connections than the peer has descriptors: some accepts fail.
  std::vector<std::unique_ptr<QLocalSocket>> burst;
  for (int i = 0; i < 100; ++i) {
    burst.push_back(std::make_unique<QLocalSocket>());
    burst.back()->connectToServer(path);
    QVERIFY(burst.back()->waitForConnected(5000));
  }
  QTest::qWait(300); // the peer meets the limit
  burst.clear();
  QVERIFY(QFile::exists(path));
  QVariant echoed;
  for (int i = 0; i < 50 && !echoed.isValid(); ++i) {
    try {
      QVariantList args{"still here"};
      echoed = AutomationObject::create("Starved.Object")->call("Echo", args, 5000);
    } catch (const AutomationError&) {
      QTest::qWait(100);
    }
  }
  QCOMPARE(echoed, QVariant("still here"));
}

void TestAutomation::nonReadingPeerIsDropped()
{
  SteppedClock clock;
  const QString megabyte(1 << 20, 'm');
  int built = 0;
  m_server->addMethod("Big", [megabyte, &built](QVariantList&) {
    ++built;
    return QVariant(megabyte);
  });
  const int flood = rawpeer::connectRaw(ownServerSocket());
  QVERIFY(flood >= 0);
  // Each call asks for a megabyte that is never read. Once a reply waits,
  // no further one is built for this peer.
  QByteArray calls;
  for (int i = 1; i <= 50; ++i)
    calls += callFrame(i, "Big");
  QVERIFY(rawpeer::sendAll(flood, calls) == rawpeer::Sent::All);
  QVERIFY(rawpeer::waitUntilRead(flood));
  QCOMPARE(built, 1);
  QVERIFY2(platform::ipc::heldForPeers() < 2 * (1 << 20) + (1 << 20),
           qPrintable(QString::number(platform::ipc::heldForPeers())));
  // Others are served all along.
  QVariantList args{"served"};
  QCOMPARE(AutomationObject::create("Test.Object")->call("Echo", args), QVariant("served"));
  // Cut off once it has read nothing for the idle limit, and what it held
  // is let go.
  clock.advance(platform::ipc::defaultIdleLimitMs - 1);
  QVERIFY(!rawpeer::isCut(flood));
  clock.advance(1);
  QVERIFY(rawpeer::isCut(flood));
  QVERIFY2(platform::ipc::heldForPeers() < 4096,
           qPrintable(QString::number(platform::ipc::heldForPeers())));
  ::close(flood);
  QCOMPARE(AutomationObject::create("Test.Object")->call("Echo", args), QVariant("served"));
}

void TestAutomation::unfinishedFramesAreBounded()
{
  // Three peers each announce a frame of the largest size and send most of
  // it, more than the bound over all connections.
  QByteArray head(4, '\0');
  qToBigEndian<quint32>(quint32(platform::ipc::automationFrameCap), head.data());
  const QByteArray body(50 * 1024 * 1024, ' ');
  int fds[3];
  int cut = 0;
  for (int& fd : fds) {
    fd = rawpeer::connectRaw(ownServerSocket());
    QVERIFY(fd >= 0);
    const rawpeer::Sent sent = rawpeer::sendAll(fd, head + body);
    QVERIFY(sent != rawpeer::Sent::Stuck);
    cut += sent == rawpeer::Sent::Cut;
  }
  // At least one was dropped (the largest holder); a write on it fails.
  for (int fd : fds) {
    if (rawpeer::sendAll(fd, QByteArray(1, ' ')) == rawpeer::Sent::Cut)
      ++cut;
    ::close(fd);
  }
  QVERIFY(cut >= 1);
  QVariantList args{"served"};
  QCOMPARE(AutomationObject::create("Test.Object")->call("Echo", args), QVariant("served"));
}

void TestAutomation::callOrAnswerTooLargeForAFrame()
{
  // Control characters take six bytes each in the reply: this text fits in
  // memory easily, but its answer in no frame.
  const qint64 length = platform::ipc::automationFrameCap / 6 + 1;
  m_server->addMethod(
      "Huge", [length](QVariantList&) { return QVariant(QString(qsizetype(length), QChar(1))); });
  const qint64 fits = platform::ipc::automationTextCap;
  m_server->addMethod(
      "Largest", [fits](QVariantList&) { return QVariant(QString(qsizetype(fits), QChar(1))); });
  auto object = AutomationObject::create("Test.Object");
  const QString error = automationError([&] { object->call("Huge"); });
  QVERIFY2(error.contains("larger than an answer may be"), qPrintable(error));
  // The connection goes on, and the longest text that is promised to fit
  // comes whole.
  QCOMPARE(object->call("Largest").toString().size(), qsizetype(fits));
  // The same for a call: refused before it is sent, with its own reason.
  QVariantList huge{QString(qsizetype(length), QChar(1))};
  const QString callError = automationError([&] { object->call("Echo", huge); });
  QVERIFY2(callError.contains("larger than a call may be"), qPrintable(callError));
  QVariantList largest{QString(qsizetype(fits), QChar(1))};
  QCOMPARE(object->call("Echo", largest).toString().size(), qsizetype(fits));
}

// A server that lets connections go to make room: never one whose call has
// come but is not read yet, nor one whose call is being answered; the
// client whose idle connection went finds the server again at its next
// call.
void TestAutomation::shedConnectionsLoseNoCall()
{
  SteppedClock clock;
  QLocalSocket early;
  early.connectToServer(ownServerSocket());
  QVERIFY(early.waitForConnected(5000));
  early.write(callFrame(1, "Echo", {"first"}));
  QCOMPARE(rawpeer::readReply(early).value("result").toString(), QString("first"));
  clock.advance(10);
  auto later = AutomationObject::create("Test.Object");
  QCOMPARE(later->call("Count"), QVariant(0));
  // The earlier connection is the idler one, but its next call has come.
  early.write(callFrame(2, "Echo", {"second"}));
  QVERIFY(early.flush() || early.bytesToWrite() == 0);
  QVERIFY(platform::ipc::shedOneConnection());
  QCOMPARE(rawpeer::readReply(early).value("result").toString(), QString("second"));
  // The later one went, and comes back by itself.
  QVariantList three{1, 2, 3};
  QCOMPARE(later->call("Count", three), QVariant(3));
}

// Out of descriptors with no peer that may go (every one has just come):
// the descriptor held in reserve takes the first newcomer, which is served.
void TestAutomation::spareDescriptorTakesANewcomer()
{
  SteppedClock clock; // the newcomers stay newcomers
  const QString path = ownServerSocket();
  rlimit saved;
  QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int open = 0;
  for (int fd = 0; fd < 4096; ++fd)
    open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  rlimit low = saved;
  low.rlim_cur = rlim_t(open + 16);
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // The peers take every descriptor left before the server accepts any.
  std::vector<int> peers;
  for (int fd; (fd = rawpeer::connectRaw(path)) >= 0;)
    peers.push_back(fd);
  const auto restore = qScopeGuard([&] {
    for (int fd : peers)
      ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
  });
  QVERIFY(peers.size() > 2);
  QVERIFY(rawpeer::sendAll(peers.front(), callFrame(1, "Echo", {"first"})) == rawpeer::Sent::All);
  // The reply comes back to the first peer, unread by any socket object:
  // read it raw.
  QByteArray got;
  for (int i = 0; i < 500 && got.size() < 4; ++i) {
    QTest::qWait(10);
    char buf[4096];
    const ssize_t n = ::recv(peers.front(), buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0)
      got.append(buf, n);
  }
  QVERIFY2(got.contains("first"), got.constData());
}

void TestAutomation::callLostToAClosedConnectionIsSentOnceMore_data()
{
  QTest::addColumn<int>("closing"); // connections the server closes unanswered
  QTest::addColumn<bool>("answered");
  QTest::newRow("the first connection closed") << 1 << true;
  QTest::newRow("every connection closed") << 100 << false;
}

// The server still runs but closed the connection a call went over,
// unanswered: the call goes once more over a new connection, never twice.
void TestAutomation::callLostToAClosedConnectionIsSentOnceMore()
{
  QFETCH(int, closing);
  QFETCH(bool, answered);
  QLocalServer server;
  server.setSocketOptions(QLocalServer::UserAccessOption);
  QVERIFY(server.listen(
      platform::runtimeDir() +
      QString("/auto-lost.object-%1-901.sock").arg(QCoreApplication::applicationPid())));
  int connections = 0;
  int calls = 0;
  connect(&server, &QLocalServer::newConnection, this, [&] {
    QLocalSocket* s = server.nextPendingConnection();
    const bool close = ++connections <= closing;
    connect(s, &QLocalSocket::readyRead, s, [&calls, s, close] {
      if (s->bytesAvailable() < 4)
        return;
      const quint32 length = qFromBigEndian<quint32>(s->peek(4).constData());
      if (s->bytesAvailable() < qint64(4) + length)
        return;
      const QJsonObject call = QJsonDocument::fromJson(s->read(4 + length).mid(4)).object();
      ++calls;
      if (close)
        s->abort();
      else
        s->write(platform::ipc::encodeFrame(
            QJsonObject{{"id", call.value("id")}, {"result", "answered"}}));
    });
  });
  auto object = AutomationObject::create("Lost.Object");
  const QString error =
      automationError([&] { QCOMPARE(object->call("Ping"), QVariant("answered")); });
  QCOMPARE(error.isEmpty(), answered);
  if (!answered)
    QVERIFY2(error.contains("ended"), qPrintable(error));
  QCOMPARE(calls, 2);
  QCOMPARE(connections, 2);
}

VELMISH_TEST_MAIN(TestAutomation)
#include "tst_automation.moc"
