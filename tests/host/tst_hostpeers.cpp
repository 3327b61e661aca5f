// What the host and the socket servers hold for their peers: unfinished
// frames and unread replies, over all connections at once.
#include "HostDocument.h"
#include "HostProcess.h"
#include "HostService.h"
#include "OtherProcess.h"
#include "PageFiles.h"
#include "RawPeer.h"
#include "SteppedClock.h"
#include "TestEnvironment.h"

#include "common/HostLink.h"
#include "platform/Automation.h"
#include "platform/Dialogs.h"
#include "platform/LocalServer.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using otherprocess::memoryOf;
using otherprocess::sendOrCut;
using platform::AutomationError;
using platform::AutomationObject;

namespace {

QByteArray callFrame(qint64 id, const QString& method)
{
  return platform::ipc::encodeFrame(
      QJsonObject{{"id", id}, {"method", method}, {"args", QJsonArray()}});
}

QByteArray messageFrame(quint32 message, qint64 w = 0)
{
  return platform::ipc::encodeFrame(
      QJsonObject{{"type", "send"}, {"msg", qint64(message)}, {"w", w}, {"l", 0}});
}

// Sends as much of bytes as the connection takes now, without waiting.
void sendWhatFits(int fd, const QByteArray& bytes)
{
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0)
      return;
    at += n;
  }
}

// Whether a reply waits to be read on fd.
bool answered(int fd)
{
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// Raw connections that the test closes when it ends.
class Peers {
public:
  ~Peers()
  {
    for (int fd : m_fds)
      ::close(fd);
  }
  int open(const QString& path)
  {
    const int fd = rawpeer::connectRaw(path);
    if (fd >= 0)
      m_fds.push_back(fd);
    return fd;
  }

private:
  std::vector<int> m_fds;
};

// The two servers of this process that a peer may reach, as the host has
// them: a window and an automation object.
struct LocalServers {
  LocalServers() : window("peers"), object("Peers.Object")
  {
    window.setHandler([](quint32, qint64, qint64) { return qint64(7); });
    object.addMethod("Echo", [](QVariantList& a) { return a.value(0); });
  }
  bool start() { return window.listen() && object.start(); }
  QString objectSocket() const
  {
    const QDir dir(platform::runtimeDir());
    const QStringList names = dir.entryList(
        {QString("auto-peers.object-%1-*.sock").arg(QCoreApplication::applicationPid())},
        QDir::System);
    return names.isEmpty() ? QString() : dir.filePath(names.last());
  }

  platform::MessageWindow window;
  platform::AutomationServer object;
};

} // namespace

class TestHostPeers : public QObject {
  Q_OBJECT
private slots:
  void cleanup();
  void idleUnfinishedFrameIsDropped_data();
  void idleUnfinishedFrameIsDropped();
  void eachFrameHasItsOwnTime();
  void documentAtTheCapIsReadWhole_data();
  void documentAtTheCapIsReadWhole();
  void editsNeverGrowThePagePastTheCap_data();
  void editsNeverGrowThePagePastTheCap();
  void hostMemoryBoundedWhateverPeersDo();
  void stalledPeersDoNotDelayOthers_data();
  void stalledPeersDoNotDelayOthers();
  void changingPagesTakeTurns_data();
  void changingPagesTakeTurns();
  void textsBeingEncodedAreBounded();
  void largeCallOutlastsRepliesBeingMade();
  void savedAtTheCapOpensAgain_data();
  void savedAtTheCapOpensAgain();
  void slowPeersAreShedNearTheDescriptorLimit();
  void probeAnsweredDuringAFlood();
  void floodYieldsAfterItsTurn();
  void newcomerAnsweredBetweenFloodersTurns_data();
  void newcomerAnsweredBetweenFloodersTurns();
  void pairsStayWholeAcrossEncodingSteps_data();
  void pairsStayWholeAcrossEncodingSteps();
  void repliesForAPeerThatNeverReadsAreBounded();
  void idlePeersAtTheLimitMakeRoom();
  void newcomersAreNeverShed();
};

void TestHostPeers::cleanup()
{
  platform::ipc::setIdleLimit(0);
  platform::ipc::setFrameLimit(0);
  hostlink::HostEditor().reset();
}

void TestHostPeers::idleUnfinishedFrameIsDropped_data()
{
  QTest::addColumn<bool>("window"); // else the automation object
  QTest::addColumn<int>("cut");     // where the frame stops: bytes sent of it
  const QByteArray frame = callFrame(1, "Echo");
  QTest::newRow("window, half a header") << true << 2;
  QTest::newRow("window, a header and part of the body") << true << 9;
  QTest::newRow("object, half a header") << false << 2;
  QTest::newRow("object, a header and part of the body") << false << int(frame.size() - 3);
}

void TestHostPeers::idleUnfinishedFrameIsDropped()
{
  QFETCH(bool, window);
  QFETCH(int, cut);
  // The limit is made small and time is stepped: nothing here waits on a
  // clock.
  constexpr qint64 limit = 500;
  platform::ipc::setIdleLimit(limit);
  SteppedClock clock;
  LocalServers servers;
  QVERIFY(servers.start());
  const QString path = window ? servers.window.socketPath() : servers.objectSocket();
  const QByteArray frame = window ? messageFrame(0xC123) : callFrame(1, "Echo");
  Peers peers;

  // A slow peer that keeps sending is kept, however long the whole frame
  // takes; its answer comes.
  const int slow = peers.open(path);
  QVERIFY(slow >= 0);
  for (qsizetype at = 0; at < frame.size(); ++at) {
    QCOMPARE(::send(slow, frame.constData() + at, 1, MSG_NOSIGNAL), ssize_t(1));
    QVERIFY(rawpeer::waitUntilRead(slow));
    clock.advance(limit - 1);
    QVERIFY2(!rawpeer::isCut(slow), qPrintable(QString("after byte %1").arg(at)));
  }
  QLocalSocket answered;
  QVERIFY(answered.setSocketDescriptor(::dup(slow)));
  QVERIFY(!rawpeer::readReply(answered).isEmpty());

  // One that stops within a frame is dropped once the limit has passed.
  const int stopped = peers.open(path);
  QVERIFY(stopped >= 0);
  QCOMPARE(::send(stopped, frame.constData(), size_t(cut), MSG_NOSIGNAL), ssize_t(cut));
  QVERIFY(rawpeer::waitUntilRead(stopped));
  clock.advance(limit - 1);
  QVERIFY(!rawpeer::isCut(stopped));
  clock.advance(1);
  QVERIFY(rawpeer::isCut(stopped));
  // Between frames a peer may stay as long as it likes.
  clock.advance(10 * limit);
  QVERIFY(!rawpeer::isCut(slow));
}

// A peer that sends its calls back to back, each one's end with the next
// one's start: every frame has the frame limit from when its own bytes began
// to be taken, not from the first frame's first byte.
void TestHostPeers::eachFrameHasItsOwnTime()
{
  constexpr qint64 limit = 1000;
  platform::ipc::setFrameLimit(limit);
  SteppedClock clock;
  LocalServers servers;
  QVERIFY(servers.start());
  Peers peers;
  const int fd = peers.open(servers.objectSocket());
  QVERIFY(fd >= 0);
  QByteArray calls;
  for (int i = 1; i <= 4; ++i)
    calls += callFrame(i, "Echo");
  const qsizetype piece = calls.size() / 4 + 3; // ends within the next frame
  for (qsizetype at = 0; at < calls.size(); at += piece) {
    const size_t n = size_t(std::min(piece, calls.size() - at));
    QCOMPARE(::send(fd, calls.constData() + at, n, MSG_NOSIGNAL), ssize_t(n));
    QVERIFY(rawpeer::waitUntilRead(fd));
    clock.advance(limit * 3 / 4);
    QVERIFY2(!rawpeer::isCut(fd), qPrintable(QString("after %1 bytes").arg(at + qsizetype(n))));
  }
  platform::ipc::setFrameLimit(0);
  QLocalSocket reader;
  QVERIFY(reader.setSocketDescriptor(::dup(fd)));
  for (int i = 1; i <= 4; ++i)
    QCOMPARE(rawpeer::readReply(reader).value("id").toInteger(), qint64(i));
}

void TestHostPeers::documentAtTheCapIsReadWhole_data()
{
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<bool>("opens");
  const qint64 cap = HostDocument::maxDocumentBytes;
  // Control characters take the most room in a reply: six bytes each.
  QTest::newRow("control characters, at the cap") << QByteArray(cap, '\x01') << true;
  QTest::newRow("control characters, one byte over") << QByteArray(cap + 1, '\x01') << false;
  QTest::newRow("one-byte encoding, at the cap") << QByteArray(cap, '\x81') << true;
}

void TestHostPeers::documentAtTheCapIsReadWhole()
{
  QFETCH(QByteArray, page);
  QFETCH(bool, opens);
  QTemporaryDir dir;
  const QString path = dir.filePath("big.htm");
  {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(page), page.size());
  }
  HostDocument document(std::make_unique<MemoryBuffer>());
  QString error;
  QCOMPARE(document.load(path, &error), opens);
  if (!opens) {
    QVERIFY2(error.contains("too large"), qPrintable(error));
    return;
  }
  HostService service(document, {});
  QVERIFY2(service.start(&error), qPrintable(error));
  hostlink::CreateHostEditor();
  const QString text = hostlink::GetHostText(0);
  QCOMPARE(text.size(), page.size());
  QCOMPARE(text, document.buffer().text());
  // And written back whole: the answer does not carry the page again.
  QVERIFY(hostlink::SendHostText(text, 0, false));
  QCOMPARE(document.buffer().text(), text);
}

// A tool's edit can never make the page larger than a tool can read back:
// past the cap it changes nothing and the user hears why; within it, it is made.
void TestHostPeers::editsNeverGrowThePagePastTheCap_data()
{
  QTest::addColumn<QString>("edit");
  for (const char* edit : {"insert", "insert over a selection", "replace", "head", "head made",
                           "body", "body tag"})
    QTest::newRow(edit) << QString::fromLatin1(edit);
}

void TestHostPeers::editsNeverGrowThePagePastTheCap()
{
  QFETCH(QString, edit);
  const qsizetype cap = HostDocument::maxDocumentBytes;
  const QString top = edit == "head made" ? QStringLiteral("<html><body>")
                                          : QStringLiteral("<html><head></head><body>");
  const QString end = QStringLiteral("</body></html>");
  constexpr qsizetype room = 100; // characters left below the cap
  const QString page = top + QString(cap - room - top.size() - end.size(), QLatin1Char('x')) + end;
  HostDocument document(std::make_unique<MemoryBuffer>());
  document.newDocument();
  QVERIFY(document.replaceAllText(page));
  QVERIFY(document.setSelection(top.size(), edit == "insert over a selection" ? 50 : 0));
  QSignalSpy notices(&document, &HostDocument::notice);

  auto apply = [&](qsizetype length) {
    const QString text(length, QLatin1Char('y'));
    if (edit.startsWith("insert"))
      return document.insertAtCursor(text);
    if (edit == "replace")
      return document.replaceAllText(QString(cap - room + length, QLatin1Char('y')));
    if (edit.startsWith("head"))
      return document.putTextHead(text);
    if (edit == "body")
      return document.putTextBody(text);
    return document.putTextInBody(text);
  };
  // Too much: the selection replaced counts as room given back.
  const qsizetype freed = edit == "insert over a selection" ? 50 : 0;
  QVERIFY(!apply(room + freed + 1));
  QCOMPARE(document.fileBytes(), page.toUtf8());
  QCOMPARE(notices.count(), 1);
  // Within the room (whatever line ends or blanks the edit adds): made.
  QVERIFY(apply(room / 2));
  QVERIFY(document.fileBytes().size() > page.size() - freed);
  QVERIFY(document.fileBytes().size() <= cap);
  QCOMPARE(notices.count(), 1);
}

void TestHostPeers::stalledPeersDoNotDelayOthers_data()
{
  QTest::addColumn<int>("stalled");
  QTest::newRow("1 peer") << 1;
  QTest::newRow("5 peers") << 5;
  QTest::newRow("50 peers") << 50;
}

// Peers that each ask for a whole page eight times and never read: the
// page is encoded once for all of them, in steps of the server's clock, and
// a normal call is answered before the first step and between any two.
void TestHostPeers::stalledPeersDoNotDelayOthers()
{
  QFETCH(int, stalled);
  SteppedClock clock;
  LocalServers servers;
  const QString page(3 * platform::AutomationServer::encodeStepLength + 5, QChar(u'\u00e9'));
  servers.object.addMethod("Page", [&page](QVariantList&) -> QVariant { return page; });
  QVERIFY(servers.start());
  const QString path = servers.objectSocket();
  Peers peers;
  QByteArray eightCalls;
  for (int i = 1; i <= 8; ++i)
    eightCalls += callFrame(i, "Page");
  std::vector<int> fds;
  for (int i = 0; i < stalled; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, eightCalls);
    QVERIFY(rawpeer::waitUntilRead(fd));
    fds.push_back(fd);
  }
  QLocalSocket normal;
  normal.connectToServer(path);
  QVERIFY(normal.waitForConnected(5000));
  qint64 id = 100;
  auto normalCall = [&] {
    normal.write(callFrame(++id, "Echo"));
    return rawpeer::readReply(normal).value("id").toInteger() == id;
  };
  // Steps of the clock until the page is encoded: as many as its length
  // takes, however many peers wait for it, with a normal call answered
  // before each.
  const int steps = 4;
  for (int step = 0; step < steps; ++step) {
    QVERIFY2(normalCall(), qPrintable(QString("before step %1").arg(step)));
    for (int fd : fds)
      QVERIFY2(!answered(fd), qPrintable(QString("before step %1").arg(step)));
    clock.advance(1);
  }
  for (int fd : fds)
    QVERIFY(answered(fd));
  QVERIFY(normalCall());
  // What a stalled peer gets is the page's reply, whole once read.
  QLocalSocket reader;
  QVERIFY(reader.setSocketDescriptor(::dup(fds.front())));
  const QJsonObject reply = rawpeer::readReply(reader, platform::ipc::automationFrameCap);
  QCOMPARE(reply.value("id").toInteger(), qint64(1));
  QCOMPARE(reply.value("result").toString(), page);
}

void TestHostPeers::changingPagesTakeTurns_data()
{
  QTest::addColumn<int>("stalled");
  QTest::newRow("5 peers") << 5;
  QTest::newRow("30 peers") << 30;
}

// The page changes between the calls of peers that never read: each asks
// for a text of its own. One turn of the server's clock encodes one step of
// one of them, however many wait, so a normal call is never held behind a
// step of every text; each peer gets the text as it was at its call.
void TestHostPeers::changingPagesTakeTurns()
{
  QFETCH(int, stalled);
  SteppedClock clock;
  LocalServers servers;
  const qsizetype length = 2 * platform::AutomationServer::encodeStepLength + 5;
  int calls = 0;
  servers.object.addMethod("Page", [&](QVariantList&) -> QVariant {
    return QString::number(++calls) + QString(length, QChar(u'\u00e9'));
  });
  QVERIFY(servers.start());
  const QString path = servers.objectSocket();
  Peers peers;
  std::vector<int> fds;
  for (int i = 0; i < stalled; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, callFrame(1, "Page"));
    QVERIFY(rawpeer::waitUntilRead(fd));
    fds.push_back(fd);
  }
  QTRY_COMPARE_WITH_TIMEOUT(calls, stalled, 30000);
  QLocalSocket normal;
  normal.connectToServer(path);
  QVERIFY(normal.waitForConnected(5000));
  qint64 id = 100;
  int done = 0;
  for (int turn = 0; done < stalled; ++turn) {
    QVERIFY2(turn < 3 * stalled + 1, "the texts were never all encoded");
    normal.write(callFrame(++id, "Echo"));
    QCOMPARE(rawpeer::readReply(normal).value("id").toInteger(), id);
    clock.advance(1);
    const int now = int(std::count_if(fds.begin(), fds.end(), answered));
    QVERIFY2(now - done <= 1, qPrintable(QString("%1 texts finished in one turn").arg(now - done)));
    done = now;
  }
  for (int i = 0; i < stalled; ++i) {
    QLocalSocket reader;
    QVERIFY(reader.setSocketDescriptor(::dup(fds[size_t(i)])));
    const QString text =
        rawpeer::readReply(reader, platform::ipc::automationFrameCap).value("result").toString();
    QCOMPARE(text.size(), QString::number(i + 1).size() + length);
    QVERIFY(text.startsWith(QString::number(i + 1) + QChar(u'\u00e9')));
  }
}

// Peers that never read each ask for a page changed since the last call:
// the texts still waiting to be encoded count among what peers hold, so
// peers are let go before they hold more than the bound, and the texts of
// those let go are freed at the next turn, not kept until their own.
void TestHostPeers::textsBeingEncodedAreBounded()
{
  SteppedClock clock;
  LocalServers servers;
  const qsizetype length = 6 * platform::AutomationServer::encodeStepLength;
  const qint64 textBytes = length * qint64(sizeof(QChar));
  const int stalled = int(2 * platform::ipc::peerMemoryBudget / textBytes);
  std::vector<QString> texts; // the test's own copies: detached once the server lets go
  for (int i = 0; i < stalled; ++i)
    texts.push_back(QString::number(i) + QString(length, QChar(u'x')));
  size_t calls = 0;
  servers.object.addMethod("Page", [&](QVariantList&) -> QVariant { return texts.at(calls++); });
  QVERIFY(servers.start());
  const QString path = servers.objectSocket();
  Peers peers;
  for (int i = 0; i < stalled; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, callFrame(1, "Page"));
  }
  QTRY_COMPARE_WITH_TIMEOUT(calls, size_t(stalled), 30000);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  clock.advance(1);
  const qint64 held = std::count_if(texts.begin(), texts.end(),
                                    [](const QString& t) { return !t.isDetached(); });
  // The latest text is kept for the next caller that asks for it.
  QVERIFY2(held * textBytes <= platform::ipc::peerMemoryBudget + textBytes,
           qPrintable(QString("%1 of %2 texts still held").arg(held).arg(stalled)));
}

// Stalled peers' replies still being made hold much; a peer then sends a
// large call. It is the stalled peers, whose calls came first, that are let
// go to keep within the bound, not the one sending now.
void TestHostPeers::largeCallOutlastsRepliesBeingMade()
{
  SteppedClock clock;
  LocalServers servers;
  const qsizetype length = platform::ipc::peerMemoryBudget / 5; // 40 % of the bound as text
  int calls = 0;
  servers.object.addMethod("Page", [&](QVariantList&) -> QVariant {
    return QString::number(++calls) + QString(length, QChar(u'x'));
  });
  servers.object.addMethod("Length", [](QVariantList& a) -> QVariant {
    return a.value(0).toString().size();
  });
  QVERIFY(servers.start());
  const QString path = servers.objectSocket();
  Peers peers;
  for (int i = 0; i < 2; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, callFrame(1, "Page"));
  }
  QTRY_COMPARE_WITH_TIMEOUT(calls, 2, 30000);
  clock.advance(1);
  const QString big(platform::ipc::peerMemoryBudget / 4, QChar(u'y'));
  QLocalSocket sender;
  sender.connectToServer(path);
  QVERIFY(sender.waitForConnected(5000));
  sender.write(platform::ipc::encodeFrame(
      QJsonObject{{"id", 5}, {"method", "Length"}, {"args", QJsonArray{big}}}));
  const QJsonObject reply = rawpeer::readReply(sender);
  QCOMPARE(reply.value("id").toInteger(), qint64(5));
  QCOMPARE(reply.value("result").toInteger(), qint64(big.size()));
}

void TestHostPeers::savedAtTheCapOpensAgain_data()
{
  QTest::addColumn<QString>("filler"); // the page is made of it
  QTest::addColumn<bool>("latin1");    // the page was opened as a one-byte page
  QTest::newRow("two-byte characters") << QString(QChar(u'\u00e9')) << false;
  QTest::newRow("three-byte characters") << QString(QChar(u'\u20ac')) << false;
  QTest::newRow("four-byte characters") << QString::fromUcs4(U"\U0001F600", 1) << false;
  // Each written as "?".
  QTest::newRow("lone surrogates") << QString(QChar(0xDC00)) << false;
  QTest::newRow("one-byte page") << QString(QChar(u'\u00e9')) << true;
  QTest::newRow("one-byte page, references") << QString(QChar(u'\u20ac')) << true;
}

// Whatever a tool's edit makes the page, as long as it is taken it is saved
// and opened again whole: an edit up to exactly the cap in saved bytes is
// made, one byte more is refused.
void TestHostPeers::savedAtTheCapOpensAgain()
{
  QFETCH(QString, filler);
  QFETCH(bool, latin1);
  const qint64 cap = HostDocument::maxDocumentBytes;
  QTemporaryDir dir;
  const QString path = dir.filePath("page.htm");
  QVERIFY(writeFile(path, latin1 ? QByteArray("\xe9") : QByteArray("x")));
  HostDocument document(std::make_unique<MemoryBuffer>());
  QString error;
  QVERIFY2(document.load(path, &error), qPrintable(error));
  const qint64 each = latin1 ? (filler.at(0).unicode() <= 0xFF ? 1 : 7) : filler.toUtf8().size();
  // Filled to the cap: as many fillers as fit, the rest in one-byte "x".
  const qint64 count = cap / each;
  QString text;
  text.reserve(qsizetype(count * filler.size() + each));
  for (qint64 i = 0; i < count; ++i)
    text += filler;
  text += QString(qsizetype(cap - count * each), QLatin1Char('x'));
  QVERIFY(!document.replaceAllText(text + QLatin1Char('x')));
  QVERIFY(document.replaceAllText(text));
  QCOMPARE(document.fileBytes().size(), cap);
  QVERIFY2(document.save(&error), qPrintable(error));
  HostDocument again(std::make_unique<MemoryBuffer>());
  QVERIFY2(again.load(path, &error), qPrintable(error));
  QCOMPARE(again.fileBytes().size(), cap);
  if ((!latin1 && !filler.at(0).isSurrogate()) || filler.at(0).unicode() <= 0xFF)
    QVERIFY(again.buffer().text() == text);
}

// Peers that trickle bytes hold descriptors: near the limit the slowest go
// so that a new connection is served, and a frame that takes longer than
// its limit is cut however steadily it comes.
void TestHostPeers::slowPeersAreShedNearTheDescriptorLimit()
{
  SteppedClock clock;
  LocalServers servers;
  QVERIFY(servers.start());
  const QString path = servers.window.socketPath();
  Peers peers;
  const QByteArray frame = messageFrame(0xC123);
  // The start of a frame each, the later ones a byte more than the one
  // before: the first has sent least.
  std::vector<int> slow;
  for (int i = 0; i < 8; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    QCOMPARE(::send(fd, frame.constData(), size_t(i + 1), MSG_NOSIGNAL), ssize_t(i + 1));
    QVERIFY(rawpeer::waitUntilRead(fd));
    slow.push_back(fd);
  }
  clock.advance(platform::ipc::newcomerGraceMs);
  // The limit is put just above what is open now: the next connection
  // comes within the spared descriptors.
  rlimit limit;
  QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  int highest = 0;
  for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
    highest = std::max(highest, fd.toInt());
  limit.rlim_cur = rlim_t(highest) + 2 * platform::ipc::sparedDescriptors;
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  // Every descriptor but the spared ones is taken, counted (not by the
  // newest one's number: a gap left below it would hide them).
  std::vector<int> fillers;
  while (platform::ipc::freeDescriptors() > platform::ipc::sparedDescriptors) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    fillers.push_back(fd);
  }
  QLocalSocket fresh;
  fresh.connectToServer(path);
  const bool connected = fresh.waitForConnected(5000);
  fresh.write(frame);
  const QJsonObject reply = rawpeer::readReply(fresh);
  for (int fd : fillers)
    ::close(fd);
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  QVERIFY(connected);
  QCOMPARE(reply.value("result").toInteger(), qint64(7));
  const auto cut = std::count_if(slow.begin(), slow.end(), rawpeer::isCut);
  QCOMPARE(cut, 1);
  QVERIFY(rawpeer::isCut(slow.front()));

  // The others keep sending a byte now and then: within the idle limit, but
  // their frames are cut at the frame limit.
  platform::ipc::setFrameLimit(5000);
  const int steady = peers.open(path);
  QVERIFY(steady >= 0);
  for (qsizetype at = 0; at < 4; ++at) {
    QCOMPARE(::send(steady, frame.constData() + at, 1, MSG_NOSIGNAL), ssize_t(1));
    QVERIFY(rawpeer::waitUntilRead(steady));
    clock.advance(1249);
    QVERIFY(!rawpeer::isCut(steady));
  }
  clock.advance(4);
  QVERIFY(rawpeer::isCut(steady));
  platform::ipc::setFrameLimit(0);
}

// Peers flood the window with messages and never read: a probe that comes
// after them is answered within a few turns of theirs, not after all they
// sent.
void TestHostPeers::probeAnsweredDuringAFlood()
{
  LocalServers servers;
  constexpr quint32 probe = 0xC999;
  qint64 handled = 0;
  qint64 probeAt = -1;
  servers.window.setHandler([&](quint32 message, qint64, qint64) {
    if (message == probe)
      probeAt = handled;
    ++handled;
    return qint64(7);
  });
  QVERIFY(servers.start());
  const QString path = servers.window.socketPath();
  Peers peers;
  QByteArray flood;
  for (int i = 0; i < 4000; ++i)
    flood += messageFrame(0xC001);
  constexpr int flooders = 20;
  for (int i = 0; i < flooders; ++i) {
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, flood); // as much as the connection holds, unread by the server yet
  }
  QLocalSocket asking;
  asking.connectToServer(path);
  QVERIFY(asking.waitForConnected(5000));
  asking.write(messageFrame(probe));
  QCOMPARE(rawpeer::readReply(asking).value("result").toInteger(), qint64(7));
  // Accepted in one turn, read in the next: each flooder has had a few
  // turns of framesPerTurn meanwhile.
  QVERIFY2(probeAt >= 0 && probeAt <= 4 * flooders * platform::ipc::framesPerTurn,
           qPrintable(QString::number(probeAt)));
}

// A peer that floods the window: its connection answers exactly one turn of
// frames before anything else of the loop runs again, one frame in the turn
// its frames came for and framesPerTurn in each turn after.
void TestHostPeers::floodYieldsAfterItsTurn()
{
  LocalServers servers;
  int handled = 0;
  int beforeLoop = -1;
  int beforeNextLoop = -1;
  servers.window.setHandler([&](quint32, qint64, qint64) {
    // Runs once the loop turns again, whatever else it then does.
    ++handled;
    if (handled == 1)
      QMetaObject::invokeMethod(
          qApp, [&] { beforeLoop = handled; }, Qt::QueuedConnection);
    else if (handled == 2)
      QMetaObject::invokeMethod(
          qApp, [&] { beforeNextLoop = handled; }, Qt::QueuedConnection);
    return qint64(7);
  });
  QVERIFY(servers.start());
  Peers peers;
  const int fd = peers.open(servers.window.socketPath());
  QVERIFY(fd >= 0);
  QByteArray flood;
  for (int i = 0; i < 3 * platform::ipc::framesPerTurn + 5; ++i)
    flood += messageFrame(0xC001);
  sendWhatFits(fd, flood); // all of it is read in the connection's first turn
  QTRY_VERIFY_WITH_TIMEOUT(beforeNextLoop >= 0, 30000);
  QCOMPARE(beforeLoop, 1);
  QCOMPARE(beforeNextLoop, 1 + platform::ipc::framesPerTurn);
  QTRY_COMPARE_WITH_TIMEOUT(handled, 3 * platform::ipc::framesPerTurn + 5, 30000);
}

void TestHostPeers::newcomerAnsweredBetweenFloodersTurns_data()
{
  QTest::addColumn<int>("flooders");
  QTest::addColumn<bool>("begun"); // every flooder has had a turn when the newcomer comes
  QTest::newRow("1 flooder") << 1 << true;
  QTest::newRow("20 flooders") << 20 << true;
  QTest::newRow("300 flooders") << 300 << true;
  QTest::newRow("20 flooders, none served yet") << 20 << false;
  QTest::newRow("300 flooders, none served yet") << 300 << false;
}

// Peers flood the window and every one of them has frames waiting for its
// next turn when a newcomer connects and calls: the newcomer is accepted,
// read and answered within a few turns of theirs, however many they are.
// When none of them has been served yet, it waits for no more than one
// frame of each. Driven by passes of the loop and counted in frames
// answered, not time.
void TestHostPeers::newcomerAnsweredBetweenFloodersTurns()
{
  QFETCH(int, flooders);
  QFETCH(bool, begun);
  LocalServers servers;
  constexpr quint32 probe = 0xC999;
  std::vector<int> order; // the flooder whose frame each answer was; -1 the newcomer
  servers.window.setHandler([&](quint32 message, qint64 w, qint64) {
    order.push_back(message == probe ? -1 : int(w));
    return qint64(7);
  });
  QVERIFY(servers.start());
  const QString path = servers.window.socketPath();
  Peers peers;
  constexpr int flood = 12 * platform::ipc::framesPerTurn;
  for (int i = 0; i < flooders; ++i) {
    QByteArray frames;
    for (int k = 0; k < flood; ++k)
      frames += messageFrame(0xC001, i);
    const int fd = peers.open(path);
    QVERIFY(fd >= 0);
    QVERIFY(sendOrCut(fd, frames));
  }
  // Every flooder has had a turn and waits for another.
  QSet<int> served;
  for (int pass = 0; begun && pass < 10 * flooders + 100 && served.size() < flooders; ++pass) {
    QCoreApplication::processEvents();
    for (int from : order)
      served.insert(from);
  }
  QCOMPARE(served.size(), begun ? flooders : 0);
  QVERIFY(order.size() < size_t(flooders) * flood);

  const size_t before = order.size();
  const int newcomer = peers.open(path);
  QVERIFY(newcomer >= 0);
  QVERIFY(sendOrCut(newcomer, messageFrame(probe)));
  for (int pass = 0; pass < 100 + (begun ? 0 : 4 * flooders) && !answered(newcomer); ++pass)
    QCoreApplication::processEvents();
  QVERIFY(answered(newcomer));
  const auto probeAt = std::find(order.begin() + qsizetype(before), order.end(), -1);
  QVERIFY(probeAt != order.end());
  const size_t probeIndex = size_t(probeAt - order.begin());
  const size_t between = probeIndex - before;
  QVERIFY2(between <= (begun ? 0 : 2 * size_t(flooders)) + 4 * platform::ipc::framesPerTurn,
           qPrintable(QString("%1 frames of flooders answered first").arg(between)));
  // The flooders are still served after it.
  for (int pass = 0; pass < 10 && order.size() < probeIndex + 2; ++pass)
    QCoreApplication::processEvents();
  QVERIFY(order.size() >= probeIndex + 2 && order.back() >= 0);
}

void TestHostPeers::pairsStayWholeAcrossEncodingSteps_data()
{
  QTest::addColumn<qsizetype>("at"); // where the pair starts
  const qsizetype step = platform::AutomationServer::encodeStepLength;
  QTest::newRow("across the first step") << step - 1;
  QTest::newRow("across the second step") << 2 * step - 1;
  QTest::newRow("right after the first step") << step;
}

// A long text is encoded in steps: a character made of two UTF-16 units
// that falls across the end of a step is written as one character, the
// same bytes as the text encoded at once (not as two escaped halves, which
// readers that take each escape alone break).
void TestHostPeers::pairsStayWholeAcrossEncodingSteps()
{
  QFETCH(qsizetype, at);
  SteppedClock clock;
  LocalServers servers;
  const qsizetype step = platform::AutomationServer::encodeStepLength;
  QString page = QString(at, QChar(u'x')) + QString::fromUcs4(U"\U0001F600", 1) +
                 QString(2 * step, QChar(u'y'));
  servers.object.addMethod("Page", [&page](QVariantList&) -> QVariant { return page; });
  QVERIFY(servers.start());
  Peers peers;
  const int fd = peers.open(servers.objectSocket());
  QVERIFY(fd >= 0);
  sendWhatFits(fd, callFrame(1, "Page"));
  QVERIFY(rawpeer::waitUntilRead(fd));
  for (int i = 0; i < 8 && !answered(fd); ++i)
    clock.advance(1);
  QLocalSocket reader;
  QVERIFY(reader.setSocketDescriptor(::dup(fd)));
  QByteArray bytes;
  auto complete = [&] {
    return bytes.size() >= 4 && bytes.size() >= 4 + qFromBigEndian<quint32>(bytes.constData());
  };
  // The server sends from this process's loop as the reply is read.
  for (int i = 0; i < 3000 && !complete(); ++i) {
    bytes += reader.readAll();
    if (!complete())
      QTest::qWait(10);
  }
  QVERIFY(complete());
  const QByteArray body = bytes.mid(4);
  QVERIFY(QJsonDocument::fromJson(body).object().value("result").toString() == page);
  QVERIFY(body.contains("\xF0\x9F\x98\x80"));
  QVERIFY(!body.contains("\\ud83d") && !body.contains("\\ude00"));
}

// A peer that sends many calls and reads none of the answers: the answers
// made for it and not yet taken stay within the backlog bound; the rest of
// its calls wait unread.
void TestHostPeers::repliesForAPeerThatNeverReadsAreBounded()
{
  LocalServers servers;
  const QString answer(16 * 1024, QChar(u'r'));
  int calls = 0;
  servers.object.addMethod("Answer", [&](QVariantList&) -> QVariant {
    ++calls;
    return answer;
  });
  QVERIFY(servers.start());
  Peers peers;
  const int fd = peers.open(servers.objectSocket());
  QVERIFY(fd >= 0);
  QByteArray many;
  const int sent = 400;
  for (int i = 1; i <= sent; ++i)
    many += callFrame(i, "Answer");
  sendWhatFits(fd, many);
  // Turns of the loop, not time: each lets the connection take one turn.
  for (int turn = 0; turn < 4 * sent / platform::ipc::framesPerTurn; ++turn)
    QCoreApplication::processEvents();
  QVERIFY(calls > 0);
  QVERIFY2(calls < sent, qPrintable(QString::number(calls)));
  const qint64 reply = callFrame(1, "Answer").size() + answer.size();
  QVERIFY2(platform::ipc::heldForPeers() <= platform::ipc::replyBacklogLimit + 2 * reply,
           qPrintable(QString("%1 bytes held after %2 calls")
                          .arg(platform::ipc::heldForPeers())
                          .arg(calls)));
}

// Peers that each send one whole call, are answered and stay connected
// fill the host to its descriptor limit: each newcomer is answered, the
// peers idle longest making room, and so are a tool and the presence probe
// afterwards.
void TestHostPeers::idlePeersAtTheLimitMakeRoom()
{
  HostProcess host;
  host.limitFiles(96);
  QVERIFY(host.start({}));
  const QString window = host.windowSocket();
  const QString automation = host.automationSocket();
  Peers peers;
  std::vector<int> idle;
  for (int i = 0; i < 200; ++i) {
    const int fd = peers.open(i % 2 ? window : automation);
    QVERIFY(fd >= 0);
    QVERIFY(sendOrCut(fd, i % 2 ? messageFrame(HostService::presenceMessage())
                                : callFrame(1, "getselstart")));
    pollfd p{fd, POLLIN, 0};
    QVERIFY2(::poll(&p, 1, 30000) == 1 && (p.revents & POLLIN),
             qPrintable(QString("peer %1 not answered").arg(i)));
    char buf[256];
    QVERIFY2(::recv(fd, buf, sizeof buf, 0) > 0, qPrintable(QString("peer %1 cut").arg(i)));
    idle.push_back(fd);
  }
  // The oldest went first.
  QVERIFY(rawpeer::isCut(idle.front()));
  QVERIFY(!rawpeer::isCut(idle.back()));
  hostlink::registerMessage();
  QVERIFY(hostlink::TandrilRunning());
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::HostEditor()->call("getselstart"), QVariant(0));
  QProcess probe;
  probe.start(HostProcess::program(), {"--probe"});
  QVERIFY(probe.waitForFinished(30000));
  QCOMPARE(probe.exitCode(), 0);
}

// At the limit, with nothing idle to let go, a peer that just arrived is
// not the one shed: it has had no chance to ask. Counted in steps of the
// server's clock.
void TestHostPeers::newcomersAreNeverShed()
{
  SteppedClock clock;
  LocalServers servers;
  QVERIFY(servers.start());
  const QString path = servers.window.socketPath();
  Peers peers;
  const QByteArray frame = messageFrame(0xC123);
  // One that stopped within a frame long ago, and one that just connected.
  const int stalled = peers.open(path);
  QVERIFY(stalled >= 0);
  QCOMPARE(::send(stalled, frame.constData(), 3, MSG_NOSIGNAL), ssize_t(3));
  QVERIFY(rawpeer::waitUntilRead(stalled));
  clock.advance(platform::ipc::newcomerGraceMs);
  const int fresh = peers.open(path);
  QVERIFY(fresh >= 0);
  QTRY_COMPARE_WITH_TIMEOUT(platform::ipc::openConnections(), 2, 10000);
  QVERIFY(platform::ipc::shedOneConnection());
  QVERIFY(rawpeer::isCut(stalled));
  QVERIFY(!rawpeer::isCut(fresh));
  // The newcomer alone is left: it is not let go within its grace...
  QVERIFY(!platform::ipc::shedOneConnection());
  clock.advance(platform::ipc::newcomerGraceMs - 1);
  QVERIFY(!platform::ipc::shedOneConnection());
  // Once answered, and idle, it may go like any other.
  QCOMPARE(::send(fresh, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL),
           ssize_t(frame.size()));
  QLocalSocket reader;
  QVERIFY(reader.setSocketDescriptor(::dup(fresh)));
  QCOMPARE(rawpeer::readReply(reader).value("result").toInteger(), qint64(7));
  QVERIFY(platform::ipc::shedOneConnection());
  QTRY_VERIFY_WITH_TIMEOUT(rawpeer::isCut(fresh), 10000);
}

void TestHostPeers::hostMemoryBoundedWhateverPeersDo()
{
  // A page of 7 MB, and local peers that ask for it and never read (eight
  // answers of it are less than one frame may be), flood
  // the window with messages they never read, or leave large frames
  // unfinished.
  QTemporaryDir dir;
  const QString page = dir.filePath("large.htm");
  {
    QFile f(page);
    QVERIFY(f.open(QIODevice::WriteOnly));
    const QByteArray line = "<p>" + QByteArray(93, 'x') + "</p>\r\n";
    for (int i = 0; i < 7 * 1000 * 1000 / line.size(); ++i)
      f.write(line);
  }
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  const qint64 pid = host.process().processId();
  const qint64 before = memoryOf(pid, "VmRSS");
  QVERIFY(before > 0);
  const QString window = host.windowSocket();
  const QString automation = host.automationSocket();
  Peers peers;

  // Replies never read: each peer asks for the whole page eight times.
  QByteArray eightCalls;
  for (int i = 1; i <= 8; ++i)
    eightCalls += callFrame(i, "getalltext");
  for (int i = 0; i < 12; ++i) {
    const int fd = peers.open(automation);
    QVERIFY(fd >= 0);
    sendWhatFits(fd, eightCalls);
    QVERIFY(rawpeer::waitUntilRead(fd) || rawpeer::isCut(fd));
  }
  // Answers to window messages, never read (how a peer that sends more is
  // held off is shown by the window tests).
  QByteArray messages;
  for (int i = 0; i < 1000; ++i)
    messages += messageFrame(0xC001);
  for (int i = 0; i < 300; ++i) {
    const int fd = peers.open(window);
    QVERIFY(fd >= 0);
    QVERIFY(sendOrCut(fd, messages));
  }
  // Frames announced at the largest size, 3 MiB of each sent.
  QByteArray unfinished = platform::ipc::frameHead(platform::ipc::automationFrameCap);
  unfinished += QByteArray(3 * 1024 * 1024, ' ');
  for (int i = 0; i < 40; ++i) {
    const int fd = peers.open(automation);
    QVERIFY(fd >= 0);
    sendOrCut(fd, unfinished); // some are cut on the way
  }

  // A normal call is answered meanwhile.
  hostlink::registerMessage();
  QVERIFY(hostlink::TandrilRunning());
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::HostEditor()->call("currentdocname"),
           QVariant(QFileInfo(page).absoluteFilePath()));
  QCOMPARE(hostlink::GetHostText(0).size(), qsizetype(QFileInfo(page).size()));

  const qint64 peak = memoryOf(pid, "VmHWM");
  qInfo("host resident memory: %lld MiB with the page, peak %lld MiB while attacked", before >> 20,
        peak >> 20);
#if defined(__SANITIZE_ADDRESS__)
  QSKIP("The address sanitizer keeps freed memory aside: the bound is checked without it.");
#endif
  QVERIFY2(peak - before < 256 * 1024 * 1024,
           qPrintable(QString("peak %1 MiB over %2 MiB").arg(peak >> 20).arg(before >> 20)));
}

VELMISH_TEST_MAIN(TestHostPeers)
#include "tst_hostpeers.moc"
