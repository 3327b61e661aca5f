#include "HostProcess.h"
#include "PeerProcess.h"
#include "StaleSocket.h"
#include "TestEnvironment.h"

#include "common/HostLink.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::MessageWindow;
using platform::RecordingDialogs;

namespace {

// Renders a call as name(arg,arg) from each argument's string form, so recorded calls compare as
// plain strings; setselection with 5 and 3 gives "setselection(5,3)".
QString format(const QString& name, const QVariantList& args)
{
  QStringList parts;
  for (const QVariant& v : args)
    parts << v.toString();
  return name + "(" + parts.join(",") + ")";
}

// The host's automation object as the link sees it: records every call and
// answers isopendoc as told.
class FakeHost {
public:
  // Registered under the host's prog id so the link's calls reach this object; the observer
  // records every call, in the order made, including calls to methods with fixed answers.
  FakeHost() : server(hostlink::hostProgId)
  {
    server.setCallObserver(
        [this](const QString& name, const QVariantList& args) { calls << format(name, args); });
    // Answers with whatever isOpen holds at the time of the call, so a test sets it before the
    // link asks.
    server.addMethod("isopendoc", [this](QVariantList&) { return QVariant(isOpen); });
    server.addMethod("getseltext", [](QVariantList&) { return QVariant("selected"); });
    server.addMethod("getalltext", [](QVariantList&) { return QVariant("whole text"); });
    // Returned as a QVariant so a test can make it a non-number.
    server.addMethod("getselstart", [this](QVariantList&) { return selStart; });
    // These only answer "true"; what the tests check is that the call and its arguments appear in
    // calls.
    for (const char* name :
         {"puttextatcursor", "replacealltext", "setselection", "TDRL_CREATENEWDOC"})
      server.addMethod(name, [](QVariantList&) { return QVariant("true"); });
  }

  platform::AutomationServer server;
  QStringList calls;
  // Tests set this to "true", "false", "TRUE" or "error"; the rows show which of these the link
  // treats as an open document.
  QString isOpen = "true";
  // Where setselection starts in the insert rows, as in "setselection(5,3)".
  QVariant selStart = 5;
};

} // namespace

class TestHostLink : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void init();
  void cleanup();

  void presence_data();
  void presence();
  void presenceAcrossProcesses();
  void presenceSkipsStaleSockets();
  void presenceGoesOnAfterTimeOut();

  void getHostText_data();
  void getHostText();
  void sendHostText_data();
  void sendHostText();
  void noLink();
  void selectionStartNotANumber();
  void automationErrorsReachTheCaller();
  void linkFindsANewHost();

  void quitMessage();
  void startupPerProgram_data();
  void startupPerProgram();
  void startupWithHost_data();
  void startupWithHost();

private:
  // Shared because Dialogs::setInstance is given it while the test keeps reading its recorded
  // calls.
  std::shared_ptr<RecordingDialogs> m_dialogs;
  std::unique_ptr<FakeHost> m_host;
};

void TestHostLink::initTestCase()
{
  // Done once for the run; the window handlers below compare every message against
  // registeredMessage.
  hostlink::registerMessage();
}

void TestHostLink::init()
{
  m_dialogs = std::make_shared<RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  m_host = std::make_unique<FakeHost>();
  QVERIFY(m_host->server.start());
  // Clears any terminate request left pending, so a later takeTerminateRequest reflects only this
  // test.
  hostlink::takeTerminateRequest();
}

void TestHostLink::cleanup()
{
  // Drops the host editor made by CreateHostEditor and deletes the tool window that the quit and
  // startup tests hook, before the fake host goes.
  hostlink::HostEditor().reset();
  delete hostlink::toolWindow();
  m_host.reset();
  platform::Dialogs::setInstance(nullptr);
  hostlink::takeTerminateRequest();
}

void TestHostLink::presence_data()
{
  QTest::addColumn<QList<qint64>>("answers");
  QTest::addColumn<bool>("running");
  // Each window answers with one value in turn; asked counts how many windows the probe reached.
  QTest::addColumn<int>("asked"); // how many windows got the message

  QTest::newRow("no window") << QList<qint64>{} << false << 0;
  QTest::newRow("zero") << QList<qint64>{0} << false << 1;
  QTest::newRow("zero and negative") << QList<qint64>{0, -1, -100} << false << 3;
  // Both values count as negative, not as the host: 0xFFFFFFFF and 0x80000000 are read as 32-bit
  // signed values.
  QTest::newRow("all bits set is negative") << QList<qint64>{0xFFFFFFFF, 0x80000000} << false << 2;
  // Only a positive answer marks the host, and the probe stops there: with asked at 3, the windows
  // answering 0 and -2 and then 3 are reached, and the one answering 5 is not.
  QTest::newRow("host after non-answers") << QList<qint64>{0, -2, 3, 5} << true << 3;
  QTest::newRow("host first") << QList<qint64>{1, 1} << true << 1;
}

void TestHostLink::presence()
{
  QFETCH(QList<qint64>, answers);
  QFETCH(bool, running);
  QFETCH(int, asked);
  // Kept in the vector so every window keeps listening until the probe has finished.
  std::vector<std::unique_ptr<MessageWindow>> windows;
  int count = 0;
  for (qint64 answer : answers) {
    auto w = std::make_unique<MessageWindow>("window");
    w->setHandler([&count, answer](quint32 message, qint64 wp, qint64 lp) -> qint64 {
      // Only the registered message with both parameters zero counts, so other traffic to a window
      // is neither counted nor answered.
      if (message != hostlink::registeredMessage() || wp != 0 || lp != 0)
        return 0;
      ++count;
      return answer;
    });
    QVERIFY(w->listen());
    windows.push_back(std::move(w));
  }
  QCOMPARE(hostlink::TandrilRunning(), running);
  QCOMPARE(count, asked);
}

void TestHostLink::presenceAcrossProcesses()
{
  // A peer answering -1 alone gives no host; once a peer answering 2 runs, the host is found even
  // though the negative one is still there.
  PeerProcess negative;
  QVERIFY(negative.start({"--answer", "-1"}));
  QVERIFY(!hostlink::TandrilRunning());
  PeerProcess host;
  QVERIFY(host.start({"--answer", "2"}));
  QVERIFY(hostlink::TandrilRunning());
}

void TestHostLink::presenceSkipsStaleSockets()
{
  // Sockets left by processes that are gone, and one nobody listens on.
  const QString dir = platform::runtimeDir();
  QStringList stale;
  for (int i = 0; i < 5; ++i) {
    PeerProcess peer;
    QVERIFY(peer.start({"--answer", "1"}));
    // Each peer is killed when it leaves the loop's scope, leaving its socket path behind.
    stale << peer.socketPath();
  } // each peer is killed here
  stale << dir + "/win-1-7-nolistener.sock";
  QVERIFY(makeStaleSocket(stale.last()));
  // Each peer's window swept the socket of the one killed before it.
  QVERIFY(QFile::exists(stale.at(stale.size() - 2)));
  QVERIFY(QFile::exists(stale.last()));

  QElapsedTimer clock;
  clock.start();
  // The probe must report no host and remove every stale socket; the time taken is logged, not
  // checked.
  QVERIFY(!hostlink::TandrilRunning());
  qInfo() << "presence check with stale sockets took" << clock.elapsed() << "ms";
  for (const QString& path : stale)
    QVERIFY2(!QFile::exists(path), qPrintable(path));
}

void TestHostLink::presenceGoesOnAfterTimeOut()
{
  // A stopped process accepts the connection but never answers: the probe
  // gives it up after the time-out and goes on.
  PeerProcess stopped;
  QVERIFY(stopped.start({"--answer", "1"}));
  ::kill(pid_t(stopped.pid()), SIGSTOP);
  QVERIFY(!hostlink::TandrilRunning(300));
  MessageWindow host("host");
  host.setHandler(
      [](quint32 m, qint64, qint64) -> qint64 { return m == hostlink::registeredMessage(); });
  QVERIFY(host.listen());
  // A live host listening next to the stopped one is still found, so a timed-out window does not
  // end the probe.
  QVERIFY(hostlink::TandrilRunning(300));
  ::kill(pid_t(stopped.pid()), SIGCONT);
}

void TestHostLink::getHostText_data()
{
  QTest::addColumn<QString>("isOpen");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<QString>("result");

  // Mode 1 reads the selection and mode 0 the whole text; any other mode reads nothing.
  QTest::newRow("selection") << "true" << 1 << QStringList{"isopendoc()", "getseltext()"}
                             << "selected";
  QTest::newRow("whole text") << "true" << 0 << QStringList{"isopendoc()", "getalltext()"}
                              << "whole text";
  QTest::newRow("other mode") << "true" << 2 << QStringList{"isopendoc()"} << "";
  QTest::newRow("no document") << "false" << 0 << QStringList{"isopendoc()"} << "";
  // Only the exact string "true" counts as open here: "TRUE" and "error" give an empty result,
  // with only isopendoc called and no dialog shown.
  QTest::newRow("TRUE is not true") << "TRUE" << 1 << QStringList{"isopendoc()"} << "";
  QTest::newRow("error") << "error" << 0 << QStringList{"isopendoc()"} << "";
}

void TestHostLink::getHostText()
{
  QFETCH(QString, isOpen);
  QFETCH(int, mode);
  QFETCH(QStringList, calls);
  QFETCH(QString, result);
  m_host->isOpen = isOpen;
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::GetHostText(mode), result);
  QCOMPARE(m_host->calls, calls);
  QVERIFY(m_dialogs->calls.isEmpty());
}

void TestHostLink::sendHostText_data()
{
  QTest::addColumn<QString>("isOpen");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("select");
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<bool>("warned");

  // Insert mode asks where the selection starts, puts the text at the cursor, then selects from
  // that start for the text's length, or for 0 when select is false.
  QTest::newRow("insert, selected")
      << "true"
      << "<b>" << 1 << true
      << QStringList{"isopendoc()", "getselstart()", "puttextatcursor(<b>)", "setselection(5,3)"}
      << false;
  QTest::newRow("insert, cursor at start")
      << "true"
      << "<b>" << 1 << false
      << QStringList{"isopendoc()", "getselstart()", "puttextatcursor(<b>)", "setselection(5,0)"}
      << false;
  // Only "false" warns and creates a new document before going on; the insertion that follows is
  // the same as with a document open.
  QTest::newRow("no document: new one")
      << "false"
      << "abc" << 1 << true
      << QStringList{"isopendoc()", "TDRL_CREATENEWDOC()", "getselstart()", "puttextatcursor(abc)",
                     "setselection(5,3)"}
      << true;
  // Unlike GetHostText, sending treats "TRUE" and "error" as an open document and neither warns
  // nor creates one.
  QTest::newRow("TRUE goes straight on")
      << "TRUE"
      << "abc" << 1 << true
      << QStringList{"isopendoc()", "getselstart()", "puttextatcursor(abc)", "setselection(5,3)"}
      << false;
  QTest::newRow("error goes straight on")
      << "error"
      << "abcd" << 0 << true
      << QStringList{"isopendoc()", "replacealltext(abcd)", "setselection(0,4)"} << false;
  QTest::newRow("empty text selects nothing")
      << "true"
      << "" << 1 << true
      << QStringList{"isopendoc()", "getselstart()", "puttextatcursor()", "setselection(5,0)"}
      << false;
  // Replace-all selects from 0 for the text's length, with no getselstart call.
  QTest::newRow("replace all selects from 0")
      << "true"
      << "hello" << 0 << true
      << QStringList{"isopendoc()", "replacealltext(hello)", "setselection(0,5)"} << false;
  // A mode that is neither 0 nor 1 sends no text and only selects from 0 for the text's length.
  QTest::newRow("other mode only selects")
      << "true"
      << "xyz" << 7 << true << QStringList{"isopendoc()", "setselection(0,3)"} << false;
  // The length is counted in characters of the string, with CR and LF each counting one, giving 4
  // here.
  QTest::newRow("length in characters")
      << "true" << QString::fromUtf8("é\r\n✓") << 0 << true
      << QStringList{"isopendoc()", QString::fromUtf8("replacealltext(é\r\n✓)"),
                     "setselection(0,4)"}
      << false;
}

void TestHostLink::sendHostText()
{
  QFETCH(QString, isOpen);
  QFETCH(QString, text);
  QFETCH(int, mode);
  QFETCH(bool, select);
  QFETCH(QStringList, calls);
  QFETCH(bool, warned);
  m_host->isOpen = isOpen;
  hostlink::CreateHostEditor();
  QVERIFY(hostlink::SendHostText(text, mode, select));
  QCOMPARE(m_host->calls, calls);
  if (warned) {
    // The warning is one error message dialog with an OK button, and the calls after it show the
    // send goes on.
    QCOMPARE(m_dialogs->calls.size(), 1);
    const auto& call = m_dialogs->calls.at(0);
    QCOMPARE(call.kind, QString("messageDlg"));
    QCOMPARE(call.text,
             QString("There is no open document in Tandril. A new document will be created."));
    QCOMPARE(call.type, int(platform::MsgDlgType::Error));
    QCOMPARE(call.caption, QString("Error"));
    QCOMPARE(call.flags, unsigned(platform::mbOK));
  } else {
    QVERIFY(m_dialogs->calls.isEmpty());
  }
}

void TestHostLink::noLink()
{
  // Without CreateHostEditor no editor exists: reading returns an empty string with no dialog, and
  // sending returns false after one showMessage, with no call reaching the host.
  QVERIFY(!hostlink::HostEditor());
  QCOMPARE(hostlink::GetHostText(0), QString());
  QVERIFY(!hostlink::SendHostText("text", 1, true));
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(m_dialogs->calls.at(0).kind, QString("showMessage"));
  QCOMPARE(m_dialogs->calls.at(0).text,
           QString("No link with Tandril exists - the text cannot be sent out to Tandril."));
  QVERIFY(m_host->calls.isEmpty());
}

void TestHostLink::selectionStartNotANumber()
{
  m_host->selStart = "twelve";
  hostlink::CreateHostEditor();
  // A selection start that is not a number throws before puttextatcursor, so nothing is put in.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, hostlink::SendHostText("x", 1, true));
  // Nothing was inserted at an unknown place.
  QCOMPARE(m_host->calls, (QStringList{"isopendoc()", "getselstart()"}));
}

void TestHostLink::automationErrorsReachTheCaller()
{
  m_host.reset();
  // A server offering only isopendoc: the getalltext call fails and the AutomationError reaches
  // the caller instead of an empty result.
  platform::AutomationServer partial(hostlink::hostProgId);
  partial.addMethod("isopendoc", [](QVariantList&) { return QVariant("true"); });
  QVERIFY(partial.start());
  hostlink::CreateHostEditor();
  QVERIFY_THROWS_EXCEPTION(platform::AutomationError, hostlink::GetHostText(0));
}

void TestHostLink::linkFindsANewHost()
{
  // A tool keeps its link for its whole life; the host it was made with
  // ends and another one starts.
  m_host.reset();
  QTemporaryDir dir;
  const QString firstPage = dir.filePath("first.htm");
  const QString secondPage = dir.filePath("second.htm");
  // Each page holds its own base name as its text, so the text read back shows which host
  // answered.
  for (const QString& page : {firstPage, secondPage}) {
    QFile f(page);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QFileInfo(page).baseName().toUtf8());
  }
  {
    HostProcess first;
    QVERIFY(first.start({"--document", firstPage}));
    hostlink::CreateHostEditor();
    QCOMPARE(hostlink::GetHostText(0), QString("first"));
    first.stop();
  }
  // No host: the call says so, and the link is kept.
  try {
    // With the first host ended and no other running, a call throws, and the error says so; the
    // editor object stays in place.
    hostlink::GetHostText(0);
    QFAIL("a call without a host went through");
  } catch (const platform::AutomationError& e) {
    const QString why = QString::fromUtf8(e.what());
    QVERIFY2(why.contains("has ended") && why.contains("no other one is running"), qPrintable(why));
  }
  QVERIFY(hostlink::HostEditor());
  HostProcess second;
  QVERIFY(second.start({"--document", secondPage}));
  // The editor made with the first host reaches the second one without a new CreateHostEditor.
  QCOMPARE(hostlink::GetHostText(0), QString("second"));
  QVERIFY(hostlink::SendHostText("new ", 1, true));
  // Sending in insert mode with select leaves the sent text selected, so mode 1 reads back exactly
  // "new ".
  QCOMPARE(hostlink::GetHostText(1), QString("new "));
  QCOMPARE(hostlink::HostEditor()->call("currentdocname"),
           QVariant(QFileInfo(secondPage).absoluteFilePath()));
}

void TestHostLink::quitMessage()
{
  // Makes the tool's message window that toolWindow returns.
  hostlink::hookQuitHandler("Tool");
  MessageWindow* tool = hostlink::toolWindow();
  QVERIFY(tool);
  // The tool's window never claims to be the host.
  QCOMPARE(platform::sendMessageTimeout(tool->handle(), hostlink::registeredMessage(), 0, 0, 1000)
               .value_or(-1),
           qint64(0));
  QVERIFY(!hostlink::TandrilRunning());

  QSignalSpy spy(tool, &MessageWindow::messagePosted);
  // A posted message that is not WM_CLOSETOOL reaches the window, as the spy sees, but sets no
  // terminate request; WM_CLOSETOOL sets one.
  QVERIFY(platform::postMessage(tool->handle(), 0x047B, 0, 0));
  QVERIFY(spy.wait(10000));
  QVERIFY(!hostlink::takeTerminateRequest());
  QVERIFY(platform::postMessage(tool->handle(), hostlink::WM_CLOSETOOL, 0, 0));
  QVERIFY(spy.wait(10000));
  QVERIFY(hostlink::takeTerminateRequest());

  // For WM_CLOSETOOL, AppMessage leaves handled as it came in, whether false or true.
  for (bool handled : {false, true}) {
    bool h = handled;
    hostlink::AppMessage(hostlink::WM_CLOSETOOL, h);
    QCOMPARE(h, handled);
  }
}

void TestHostLink::startupPerProgram_data()
{
  QTest::addColumn<int>("program");
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("hooked");

  const QString only =
      "This program can only be run from within Tandril. Please start Tandril and try again.";
  // The message text, caption and dialog kind differ by program; only the row using messageDlg
  // hooks no tool window.
  QTest::newRow("animcraft") << int(hostlink::Program::Animcraft) << "messageBox"
                             << "Tandril is not currently running.  This program will be shut down"
                             << "Animator" << true;
  QTest::newRow("Buttonsmith") << int(hostlink::Program::Buttonsmith) << "messageBox" << only
                               << "Error" << true;
  QTest::newRow("slimwell_wizard")
      << int(hostlink::Program::Slimwell) << "messageBox" << only << "Error" << true;
  QTest::newRow("jsk") << int(hostlink::Program::Jsk) << "messageDlg" << only << "Error" << false;
  QTest::newRow("push") << int(hostlink::Program::Push) << "messageBox" << only << "Error" << true;
}

void TestHostLink::startupPerProgram()
{
  QFETCH(int, program);
  QFETCH(QString, kind);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(bool, hooked);
  // With no host, the check fails, a terminate request is left pending and exactly one error
  // dialog is shown.
  QVERIFY(!hostlink::CheckHostAtStartup(hostlink::Program(program), "Tool", 500));
  QVERIFY(hostlink::takeTerminateRequest());
  QCOMPARE(m_dialogs->calls.size(), 1);
  const auto& call = m_dialogs->calls.at(0);
  QCOMPARE(call.kind, kind);
  QCOMPARE(call.text, text);
  QCOMPARE(call.caption, caption);
  if (kind == "messageBox") {
    QCOMPARE(call.flags, unsigned(platform::MB_OK | platform::MB_ICONERROR));
  } else {
    QCOMPARE(call.type, int(platform::MsgDlgType::Error));
    QCOMPARE(call.flags, unsigned(platform::mbOK));
  }
  QCOMPARE(hostlink::toolWindow() != nullptr, hooked);
  // The message is registered by the name WM_ISTANDRILRUNNING, so separate processes registering
  // that name agree on its value.
  QCOMPARE(hostlink::registeredMessage(), platform::registerWindowMessage("WM_ISTANDRILRUNNING"));
}

void TestHostLink::startupWithHost_data()
{
  QTest::addColumn<int>("program");
  QTest::newRow("animcraft") << int(hostlink::Program::Animcraft);
  QTest::newRow("Buttonsmith") << int(hostlink::Program::Buttonsmith);
  QTest::newRow("slimwell_wizard") << int(hostlink::Program::Slimwell);
  QTest::newRow("jsk") << int(hostlink::Program::Jsk);
  QTest::newRow("push") << int(hostlink::Program::Push);
}

void TestHostLink::startupWithHost()
{
  QFETCH(int, program);
  MessageWindow host("host");
  // A window answering 1 to that message is taken for the host, so every program passes: no
  // dialog, no terminate request, and a tool window hooked.
  host.setHandler([](quint32 m, qint64, qint64) -> qint64 {
    return m == platform::registerWindowMessage("WM_ISTANDRILRUNNING") ? 1 : 0;
  });
  QVERIFY(host.listen());
  QVERIFY(hostlink::CheckHostAtStartup(hostlink::Program(program), "Tool"));
  QVERIFY(!hostlink::takeTerminateRequest());
  QVERIFY(m_dialogs->calls.isEmpty());
  QVERIFY(hostlink::toolWindow());
}

VELMISH_TEST_MAIN(TestHostLink)
#include "tst_hostlink.moc"
