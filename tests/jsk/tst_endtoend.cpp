#include "JskTest.h"
#include "Support.h"

#include "TestEnvironment.h"

#include "jsk/Forms.h"
#include "jsk/Insertion.h"
#include "jsk/RadioGroup.h"
#include "jsk/ScriptTexts.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op3.h"

#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "platform/Automation.h"
#include "platform/WindowMessages.h"
#include "push/TfrmPush.h"

#include "ui_frmpush.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace jsk;

namespace {

// Ends a started program when the test leaves, however it leaves.
struct Ending {
  QProcess& process;
  ~Ending()
  {
    if (process.state() == QProcess::NotRunning)
      return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished();
    }
  }
};

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The method names of the host's log, one call a line.
QStringList loggedMethods(const QString& logPath)
{
  QStringList out;
  for (const QByteArray& line : readAll(logPath).split('\n'))
    if (!line.isEmpty())
      out << QJsonDocument::fromJson(line).array().at(0).toString().toLower();
  return out;
}

} // namespace

void JskTest::endToEnd()
{
  const QString hostExe = TestEnvironment::binDir() + "/tandril-host";
  const QString jskExe = TestEnvironment::binDir() + "/jsk";
  QVERIFY2(QFile::exists(hostExe), qPrintable(hostExe));
  QVERIFY2(QFile::exists(jskExe), qPrintable(jskExe));

  QTemporaryDir work(TestEnvironment::root() + "/e2e-XXXXXX");
  const QString site = work.path() + "/site";
  QVERIFY(QDir().mkpath(site));
  const QString document = site + "/index.htm";
  {
    QFile f(document);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html>\n<head>\n<title>Mine</title>\n</head>\n<body>\n<p>Hello</p>\n</body>\n"
            "</html>\n");
  }
  const QString log = work.path() + "/host.log";

  QProcess host;
  Ending endHost{host};
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  host.start(hostExe, {"--headless", "--document", document, "--log", log, "--save-on-change"});
  QVERIFY(host.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(hostlink::TandrilRunning(500), 30000);

  // The program itself finds the host, greets it and ends on its quit message.
  {
    QProcess tool;
    Ending endTool{tool};
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(jskExe, QStringList());
    QVERIFY(tool.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(loggedMethods(log).contains("getapppath"), 30000);
    platform::WindowHandle window;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (const platform::WindowHandle& w : platform::enumWindows())
            if (w.pid == tool.processId()) {
              window = w;
              return true;
            }
          return false;
        }(),
        30000);
    QVERIFY(platform::postMessage(window, hostlink::WM_CLOSETOOL, 0, 0));
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
  }
  // The host keeps its log open: take what follows.
  const qsizetype earlierCalls = loggedMethods(log).size();

  // The forms beside the same host: the clock in the page, then a popup
  // window written as a page of its own.
  {
    FormsFixture f(FormsFixture::Host::Outside);
    QVERIFY(jskfm->HostFound());
    f.chooseTool(ToolClock);
    op1fm->rg1->item(MethodInPage)->click();
    button(op1fm, "bb1")->click();
    QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});

    f.chooseTool(ToolPopupWindow);
    op3fm->m1()->setPlainText("<p>Welcome to the popup</p>\n<p>Today's news</p>");
    button(op3fm, "BitBtn1")->click();
    QCOMPARE(op1fm->rg1->ItemIndex(), int(MethodAutoWindow));
    button(op1fm, "bb1")->click();
    QCOMPARE(FormsFixture::visible(), QStringList{"op1afm"});
    button(op1afm, "bb1")->click();
    QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
    QCOMPARE(f.messages(),
             (QStringList{"JavaScript insertion complete.", "JavaScript insertion complete."}));
  }

  QCOMPARE(
      loggedMethods(log).mid(earlierCalls),
      (QStringList{"getapppath", "isopendoc", "puttextatcursor", "puttextinbody", "puttexthead",
                   "isopendoc", "getworkdir", "currentdocname", "puttextbody"}));

  const QString page = QString::fromUtf8(readAll(document));
  // The page's lines end in LF, and what a tool puts in takes its line end.
  const auto lf = [](QString text) { return text.replace(QLatin1String("\r\n"), "\n"); };
  const qsizetype headEnd = page.indexOf("</head>");
  const qsizetype script = page.indexOf(lf(scriptText(ScriptText::ClockScript)));
  QVERIFY2(script >= 0 && script < headEnd, qPrintable(page));
  QVERIFY2(page.contains("<body onload=\"cstarttm()\" onunload=\"cendtm()\">"), qPrintable(page));
  QVERIFY(page.contains(lf("<h2>Clock</h2>\r\n" + scriptText(ScriptText::ClockForm))));
  const QString opener = lf("\r\n<SCRIPT language=\"JavaScript\">\r\n<!--\r\n"
                            "window.open('Pop.htm','Popup_Window','toolbar=no,location=no,"
                            "directories=no,status=no,menubar=no,scrollbars=no,resizable=no,"
                            "copyhistory=no,width=300,height=300')\r\n// -->\r\n</SCRIPT>");
  const qsizetype openerAt = page.indexOf(opener);
  QVERIFY2(openerAt > page.indexOf("<p>Hello</p>") && openerAt < page.indexOf("</body>"),
           qPrintable(page));
  QVERIFY(page.contains("<p>Hello</p>"));

  QCOMPARE(readAll(site + "/Pop.htm"),
           QByteArray("<HTML>\r\n<HEAD>\r\n<TITLE>\r\nPopup Window\r\n</TITLE>\r\n</HEAD>\r\n"
                      "<BODY>\r\n\r\n<p>Welcome to the popup</p>\r\n<p>Today's news</p>\r\n"
                      "</BODY>\r\n</HTML>\r\n"));

  // A picture whose name holds ":", "#" and a blank: the host copies it
  // beside the document under its whole name, and the page names that copy.
  const QString picture = "j:k #1.gif";
  QVERIFY(QDir().mkpath(work.path() + "/pics"));
  {
    QFile f(work.path() + "/pics/" + picture);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("GIF89a");
  }
  {
    auto dialogs = freshDialogs();
    ScriptValues jump = exampleValues(ToolJumpList, MethodInPage);
    jump.jumpImage = work.path() + "/pics/" + picture;
    QCOMPARE(InsertJavaScript(jump, nullptr), InsertOutcome::Inserted);
  }
  QCOMPARE(readAll(site + "/" + picture), QByteArray("GIF89a"));
  const QString withJump = QString::fromUtf8(readAll(document));
  const QString src =
      tagAttributes(withJump.mid(withJump.indexOf("<form name=\"joform\">")), "img").value("src");
  QVERIFY2(isStrictAscii(src), qPrintable(src));
  QCOMPARE(QUrl::fromLocalFile(document).resolved(QUrl(src)).toLocalFile(), site + "/" + picture);
}

// push's wizard, then jsk's timer in a window of its own and its clock in
// the page, into one page of the same host: the head script push puts in,
// whose strings hold "<HTML><BODY><FORM>", stays whole, and each tool's text
// lands in the page's real head and body.
void JskTest::pushAndJskIntoOnePage()
{
  const QString hostExe = TestEnvironment::binDir() + "/tandril-host";
  QVERIFY2(QFile::exists(hostExe), qPrintable(hostExe));
  QTemporaryDir work(TestEnvironment::root() + "/onepage-XXXXXX");
  const QString site = work.path() + "/site";
  QVERIFY(QDir().mkpath(site + "/channels"));
  const QString document = site + "/index.htm";
  const QByteArray original = "<html>\n<head>\n<title>Mine</title>\n</head>\n<body>\n"
                              "<p>Hello</p>\n<p>End</p>\n</body>\n</html>\n";
  {
    QFile f(document);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(original);
  }
  QProcess host;
  Ending endHost{host};
  host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_DATA_HOME", work.path() + "/data");
  host.setProcessEnvironment(env);
  host.start(hostExe, {"--headless", "--document", document, "--log", work.path() + "/host.log",
                       "--save-on-change"});
  QVERIFY(host.waitForStarted());
  QTRY_VERIFY_WITH_TIMEOUT(hostlink::TandrilRunning(500), 30000);
  // The cursor after the first paragraph, where push's links go.
  {
    auto automation = platform::AutomationObject::create(hostlink::hostProgId);
    QVariantList at{int(original.indexOf("<p>End</p>")), 0};
    automation->call("setselection", at);
  }

  // push: every kind of channel, the Netcaster one putting its script in the head.
  auto pushDialogs = freshDialogs();
  {
    TfrmPush form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto& u = *form.ui();
    u.btnNext->click();
    u.btnNext->click();
    QCOMPARE(form.currentPage(), push::Page::IE);
    u.editIEFile->setText(FileNameToUrl(site + "/channels/iechannel.cdf"));
    u.btnNext->click();
    u.editPCFile->setText(FileNameToUrl(site + "/channels/pcchannel.cdf"));
    u.cmbPCSelf->setFocus();
    u.cmbPCSelf->setEditText("http://www.example.com/channels/pcchannel.cdf");
    u.editPCSchedule->setFocus();
    u.btnNext->click();
    QCOMPARE(form.currentPage(), push::Page::Netscape);
    u.btnNext->click();
    u.btnNext->click();
    QCOMPARE(form.currentPage(), push::Page::Finish);
    u.btnNext->click();
    QVERIFY2(pushDialogs->calls.isEmpty(), qPrintable(pushDialogs->texts().join('\n')));
    QVERIFY(!form.isVisible());
  }
  QTRY_VERIFY(readAll(document).contains("<BODY><FORM>"));

  // jsk: the timer in a window that opens by itself, then the clock in the page.
  {
    FormsFixture f(FormsFixture::Host::Outside);
    QVERIFY(jskfm->HostFound());
    f.chooseTool(ToolTimer);
    op1fm->rg1->item(MethodAutoWindow)->click();
    button(op1fm, "bb1")->click();
    QCOMPARE(FormsFixture::visible(), QStringList{"op1afm"});
    button(op1afm, "bb1")->click();
    QCOMPARE(FormsFixture::visible(), QStringList{"jskfm"});
    f.chooseTool(ToolClock);
    op1fm->rg1->item(MethodInPage)->click();
    button(op1fm, "bb1")->click();
    QCOMPARE(f.messages(),
             (QStringList{"JavaScript insertion complete.", "JavaScript insertion complete."}));
  }
  const auto lf = [](QString text) { return text.replace(QLatin1String("\r\n"), "\n"); };
  const QString clockScript = lf(scriptText(ScriptText::ClockScript));
  QTRY_VERIFY(QString::fromUtf8(readAll(document)).contains(clockScript));
  const QString page = QString::fromUtf8(readAll(document));

  // push's head script, as the host was given it, whole in the head.
  QString channelScript;
  for (const QByteArray& line : readAll(work.path() + "/host.log").split('\n')) {
    const QJsonArray call = QJsonDocument::fromJson(line).array();
    if (call.at(0).toString().compare("puttextHead", Qt::CaseInsensitive) == 0 &&
        call.at(1).toString().contains("<BODY><FORM>"))
      channelScript = lf(call.at(1).toString());
  }
  QVERIFY(!channelScript.trimmed().isEmpty());
  const qsizetype channelAt = page.indexOf(channelScript.trimmed());
  QVERIFY2(channelAt > page.indexOf("<head>"), qPrintable(page));
  const qsizetype channelEnd = channelAt + channelScript.trimmed().size();
  // The real head ends after that script; the real body follows it.
  const qsizetype headEnd = page.indexOf("</head>", channelEnd);
  QVERIFY2(headEnd > 0 && page.indexOf("</head>") == headEnd, qPrintable(page));
  const qsizetype bodyAt = page.indexOf("<body", headEnd);
  const qsizetype bodyEnd = page.lastIndexOf("</body>");
  QVERIFY2(bodyAt > headEnd && bodyEnd > bodyAt, qPrintable(page));
  // The clock's script in the head, its handlers on the real body tag, its
  // form and the timer's opener in the body.
  const qsizetype clockAt = page.indexOf(clockScript);
  QVERIFY2(clockAt > page.indexOf("<head>") && clockAt < headEnd &&
               (clockAt >= channelEnd || clockAt + clockScript.size() <= channelAt),
           qPrintable(page));
  QVERIFY2(page.mid(bodyAt).startsWith("<body onload=\"cstarttm()\" onunload=\"cendtm()\">"),
           qPrintable(page));
  const qsizetype formAt =
      page.indexOf(lf("<h2>Clock</h2>\r\n" + scriptText(ScriptText::ClockForm)));
  QVERIFY2(formAt > bodyAt && formAt < bodyEnd, qPrintable(page));
  const qsizetype openerAt = page.indexOf("window.open(", bodyAt);
  QVERIFY2(openerAt > bodyAt && openerAt < bodyEnd, qPrintable(page));
  // push's links at the cursor, in the body.
  const qsizetype linksAt = page.indexOf("channels/iechannel.cdf");
  QVERIFY2(linksAt > bodyAt && linksAt < bodyEnd, qPrintable(page));
  QVERIFY(page.contains("<title>Mine</title>"));
  QVERIFY(page.contains("<p>Hello</p>"));
}
