// What the host and the socket servers hold for their peers: unfinished
// frames and unread replies, over all connections at once.
#include "HostDocument.h"
#include "HostProcess.h"
#include "HostService.h"
#include "OtherProcess.h"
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
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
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

QByteArray messageFrame(quint32 message)
{
  return platform::ipc::encodeFrame(
      QJsonObject{{"type", "send"}, {"msg", qint64(message)}, {"w", 0}, {"l", 0}});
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
  void documentAtTheCapIsReadWhole_data();
  void documentAtTheCapIsReadWhole();
  void editsNeverGrowThePagePastTheCap_data();
  void editsNeverGrowThePagePastTheCap();
  void hostMemoryBoundedWhateverPeersDo();
};

void TestHostPeers::cleanup()
{
  platform::ipc::setIdleLimit(0);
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
