#include "TestEnvironment.h"
#include "XmlCheck.h"

#include "ui_frmpush.h"

#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "common/VelmCombo.h"
#include "platform/Automation.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "push/ChannelBuilder.h"
#include "push/TfrmPush.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using push::Page;

namespace {

const QString pushKey = QStringLiteral("Software\\Velmish\\Tandril\\Push");

const QByteArray page = "<html>\n<head>\n<title>News</title>\n</head>\n<body>\n"
                        "<p>Subscribe:</p>\n<!--buttons-->\n<p>End</p>\n</body>\n</html>\n";

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The windows of other processes with this title.
QList<platform::WindowHandle> windowsOf(const QString& title, qint64 pid)
{
  QList<platform::WindowHandle> found;
  for (const auto& w : platform::enumWindows())
    if (w.title == title && w.pid == pid)
      found << w;
  return found;
}

} // namespace

// The wizard beside the substitute host editor, as a user runs it.
class PushEndToEndTest : public QObject {
  Q_OBJECT

private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    platform::SettingsStore::user().deleteKey(pushKey);
    m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/site-XXXXXX");
    QDir(m_dir->path()).mkpath("web/channels");
    QFile f(documentPath());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(page);
    f.close();
    startHost();
  }

  void cleanup()
  {
    hostlink::HostEditor().reset();
    stop(m_push);
    stop(m_host);
    platform::Dialogs::setInstance(nullptr);
  }

  // Finish writes both channel files, puts the six link lines at the
  // cursor and the script into the head, and the page keeps everything
  // else as it was.
  void finishFillsTheHostsPage()
  {
    // The cursor after the marker, as a user would place it.
    placeCursorAfter("<!--buttons-->\n");

    TfrmPush form;
    QVERIFY(!form.terminateRequested());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto& u = *form.ui();
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::Main);
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::IE);
    u.editIEFile->setText(FileNameToUrl(m_dir->filePath("web/channels/iechannel.cdf")));
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::PointCast);
    u.editPCFile->setText(FileNameToUrl(m_dir->filePath("web/channels/pcchannel.cdf")));
    u.cmbPCSelf->setFocus();
    u.cmbPCSelf->setEditText("http://www.example.com/channels/pcchannel.cdf");
    u.editPCSchedule->setFocus(); // the typed address becomes an entry
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::Netscape);
    u.cmbNetscapePicture->setEditText(FileNameToUrl(m_dir->filePath("web/img/channel.ico")));
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::Common);
    u.btnNext->click();
    QCOMPARE(form.currentPage(), Page::Finish);
    QCOMPARE(u.editFinishIE->text(), m_dir->filePath("web/channels/iechannel.cdf"));
    const push::ChannelValues values = form.Values();

    u.btnNext->click();
    QVERIFY2(m_dialogs->calls.isEmpty(), qPrintable(m_dialogs->texts().join('\n')));
    QVERIFY(!form.isVisible());

    QCOMPARE(readAll(m_dir->filePath("web/channels/iechannel.cdf")),
             push::BuildIEChannelFile(values).toUtf8());
    QCOMPARE(readAll(m_dir->filePath("web/channels/pcchannel.cdf")),
             push::BuildPCChannelFile(values).toUtf8());

    // The page's lines end in LF, and what a tool puts in takes its line end.
    const auto lf = [](const QString& text) { return text.toUtf8().replace("\r\n", "\n"); };
    const QByteArray links =
        lf(push::BuildIELink("channels/iechannel.cdf") +
           push::BuildPCLink("channels/pcchannel.cdf") + push::BuildNetcasterLink());
    const QByteArray script = lf(push::BuildNetcasterScript(values, "img/channel.ico"));
    QTRY_VERIFY(readAll(documentPath()).contains(links));
    const QByteArray saved = readAll(documentPath());
    // The links stand at the cursor, the script in the head.
    const qsizetype at = saved.indexOf("<!--buttons-->\n") + 15;
    QCOMPARE(saved.mid(at, links.size()), links);
    const qsizetype scriptAt = saved.indexOf(script);
    QVERIFY(scriptAt > saved.indexOf("<head>"));
    QVERIFY(scriptAt + script.size() <= saved.indexOf("</head>"));
    // Nothing else changed.
    QByteArray rest = saved;
    rest.remove(scriptAt, script.size());
    rest.replace(links, "");
    QVERIFY(rest.contains("<title>News</title>"));
    QVERIFY(rest.contains("<p>Subscribe:</p>\n<!--buttons-->\n<p>End</p>"));

    // The host saw the calls in the wizard's order.
    QStringList calls;
    for (const QByteArray& line : readAll(m_log).split('\n')) {
      const QJsonArray call = QJsonDocument::fromJson(line).array();
      if (!call.isEmpty())
        calls << call.at(0).toString();
    }
    QCOMPARE(calls,
             (QStringList{"setselection", "GetAppPath", "GetAppPath", "IsOpenDoc", "CurrentDocName",
                          "CurrentDocName", "puttextatCursor", "puttextHead"}));

    // Closing by Finish kept the remembered lists.
    QCOMPARE(platform::SettingsStore::user().readString(pushKey, "PCInfo").value_or("<none>"),
             QString("http://www.example.com/channels/pcchannel.cdf"));
  }

  // A new user's first run: every field as the wizard fills it, only the
  // PointCast upload address (which has no default) typed. Finish writes
  // both channel files into the host's own "htmlfiles" folder, and an XML
  // parser reads each of them.
  void finishOnDefaults()
  {
    auto host = platform::AutomationObject::create(hostlink::hostProgId);
    const QString appPath = host->call("getapppath").toString();
    QVERIFY2(appPath.startsWith(m_dataHome + "/"), qPrintable(appPath));
    QVERIFY(QFileInfo(appPath + "/htmlfiles").isDir());

    TfrmPush form;
    QVERIFY(!form.terminateRequested());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto& u = *form.ui();
    const QString ieFile = appPath + "/htmlfiles/iechannel.cdf";
    const QString pcFile = appPath + "/htmlfiles/pcchannel.cdf";
    QCOMPARE(u.editIEFile->text(), FileNameToUrl(ieFile));
    QCOMPARE(u.editPCFile->text(), FileNameToUrl(pcFile));
    for (Page page : {Page::Main, Page::IE, Page::PointCast}) {
      u.btnNext->click();
      QCOMPARE(form.currentPage(), page);
    }
    u.cmbPCSelf->setEditText("http://www.example.com/pcchannel.cdf");
    for (Page page : {Page::Netscape, Page::Common, Page::Finish}) {
      u.btnNext->click();
      QCOMPARE(form.currentPage(), page);
    }
    QCOMPARE(u.editFinishIE->text(), ieFile);
    QCOMPARE(u.editFinishPC->text(), pcFile);

    u.btnNext->click();
    QVERIFY2(m_dialogs->calls.isEmpty(), qPrintable(m_dialogs->texts().join('\n')));
    QVERIFY(!form.isVisible());

    const XmlRead ie = readXml(readAll(ieFile), "CHANNEL");
    QVERIFY2(ie.found && ie.error.isEmpty(), qPrintable(ie.error));
    QCOMPARE(ie.attributes.value("HREF").toString(), u.cmbCommonUrl->currentText());
    const XmlRead pc = readXml(readAll(pcFile), "ITEM");
    QVERIFY2(pc.found && pc.error.isEmpty(), qPrintable(pc.error));
    QCOMPARE(pc.attributes.value("Title").toString(), QString("Velmish Software"));
    QTRY_VERIFY(readAll(documentPath()).contains("pcchannel.cdf"));
  }

  // The program on its own: the host's quit message ends it without saving
  // the remembered lists.
  void quitMessageEndsWithoutSaving()
  {
    m_push = std::make_unique<QProcess>();
    m_push->setProcessChannelMode(QProcess::ForwardedChannels);
    m_push->start(TestEnvironment::binDir() + "/push", {});
    QVERIFY(m_push->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!windowsOf("Channelwise", m_push->processId()).isEmpty(), 20000);
    // The window is there before FormCreate has finished; wait for the
    // defaults it asks the host for.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(m_log).count("GetAppPath") == 2, 20000);
    const auto window = windowsOf("Channelwise", m_push->processId()).first();
    QVERIFY(platform::postMessage(window, hostlink::WM_CLOSETOOL, 0, 0));
    QVERIFY(m_push->waitForFinished(20000));
    QCOMPARE(m_push->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_push->exitCode(), 0);
    // Loading the lists may create their key, but nothing was written to it.
    QCOMPARE(platform::SettingsStore::user().valueNames(pushKey), QStringList());
  }

private:
  QString documentPath() const { return m_dir->filePath("web/index.htm"); }

  void startHost()
  {
    m_log = m_dir->filePath("host.log");
    m_host = std::make_unique<QProcess>();
    m_host->setProcessChannelMode(QProcess::ForwardedChannels);
    // The host's own data folder, where its "htmlfiles" lie.
    m_dataHome = m_dir->filePath("data");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", m_dataHome);
    m_host->setProcessEnvironment(env);
    m_host->start(TestEnvironment::binDir() + "/tandril-host",
                  {"--headless", "--document", documentPath(), "--log", m_log, "--save-on-change"});
    QVERIFY(m_host->waitForStarted());
    hostlink::registerMessage();
    // A bound, not a measure: the host syncs its settings to the disk as it
    // starts, which on a disk still writing back a fresh build has taken
    // longer than 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(hostlink::TandrilRunning(1000), 120000);
  }

  void placeCursorAfter(const QByteArray& marker)
  {
    auto host = platform::AutomationObject::create(hostlink::hostProgId);
    QVariantList args{int(page.indexOf(marker) + marker.size()), 0};
    host->call("setselection", args);
  }

  static void stop(std::unique_ptr<QProcess>& process)
  {
    if (!process)
      return;
    if (process->state() != QProcess::NotRunning) {
      process->terminate();
      if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(10000);
      }
    }
    process.reset();
  }

  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<QProcess> m_host;
  std::unique_ptr<QProcess> m_push;
  QString m_log;
  QString m_dataHome;
};

VELMISH_TEST_MAIN(PushEndToEndTest)
#include "PushEndToEndTest.moc"
