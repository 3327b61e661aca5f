#include "HostDocument.h"
#include "HostProcess.h"
#include "HostService.h"
#include "NotARegularFile.h"
#include "OtherProcess.h"
#include "PageFiles.h"
#include "RawPeer.h"
#include "SteppedClock.h"
#include "TestEnvironment.h"

#include "common/HostLink.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Frames.h"
#include "platform/SettingsStore.h"
#include "platform/WholeFile.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::AutomationError;

namespace {

const QByteArray pageBytes = "<html>\r\n<head>\r\n<title>T</title>\r\n</head>\r\n"
                             "<body bgcolor=\"white\">\r\n<p>Gr\xc3\xbc\xc3\x9f"
                             "e</p>\r\n</body>\r\n</html>\r\n";

// The host's list of browsers in the settings, one subkey per id.
const QString browsersKey = "Software\\Velmish\\Tandril\\Options\\Browsers";
struct BrowserEntry {
  QString id;
  QString caption;
  QString program;
};

QList<QJsonArray> readLog(const QString& path)
{
  QList<QJsonArray> lines;
  for (const QByteArray& line : readFile(path).split('\n')) {
    if (!line.isEmpty())
      lines << QJsonDocument::fromJson(line).array();
  }
  return lines;
}

QString show(const QList<QJsonArray>& lines)
{
  QStringList out;
  for (const QJsonArray& a : lines)
    out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
  return out.join("\n");
}

QVariant call(const QString& method, QVariantList args = {})
{
  return hostlink::HostEditor()->call(method, args);
}

} // namespace

class TestHost : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void readsAndWritesTheDocument();
  void noDocumentMakesANewOne();
  void oddIsOpenDocAnswers_data();
  void oddIsOpenDocAnswers();
  void bothSpellings_data();
  void bothSpellings();
  void documentNamesAndFolders();
  void withoutADocument();
  void appFolderIsTheUsersOwn();
  void selectionCountsCharacters_data();
  void selectionCountsCharacters();
  void editsThePageStructure();
  void bodyAttributesWithoutABodyTag();
  void browsers();
  void previewsThatCannotBeShown_data();
  void previewsThatCannotBeShown();
  void copyFiles();
  void forceSave_data();
  void forceSave();
  void garbageKeepsServing();
  void quitMessageEndsATool();
  void toolWithoutHostEndsItself();
  void probe();
  void documentThatIsNotAFile_data();
  void documentThatIsNotAFile();
  void copyFilesNeverThroughLinks_data();
  void copyFilesNeverThroughLinks();
  void copyFilesUnderARacingLinkSwap();
  void copyFilesOfAnySize();
  void copyFilesIntoTheFolderAsOpened();
  void nothingWrittenThroughASwappedFolder();
  void saveThroughLinks_data();
  void saveThroughLinks();
  void relativePreviewIsTheDocumentsNeighbour();
  void saveKeepsTheMode_data();
  void saveKeepsTheMode();
  void rootWritesKeepTheUsersFile_data();
  void rootWritesKeepTheUsersFile();
  void rootCopiesNoSecretToAUser();
  void saveRefusedWhenTheOwnerCannotBeKept();
  void failedSettingsWriteSaidOnce();
  void sigtermEndsTheWindowedHost_data();
  void sigtermEndsTheWindowedHost();
  void keepsServingWhenOutOfDescriptors();
  void sigtermAmongBusyPeers();
  void recoveryFallsBackWhenTheHostFolderFails_data();
  void recoveryFallsBackWhenTheHostFolderFails();
  void oneHostPerUser_data();
  void oneHostPerUser();
  void rootCopiesIntoASetgidFolder();
  void saveThroughALinkByItsOwner_data();
  void saveThroughALinkByItsOwner();
  void leftoversOfAWriteCutShortAreSwept();
  void lockThatCannotBeHadIsNamed_data();
  void lockThatCannotBeHadIsNamed();

private:
  QString writePage(const QByteArray& bytes = pageBytes);
  void saveBrowsers(const QList<BrowserEntry>& list);

  std::unique_ptr<QTemporaryDir> m_dir;
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  QString m_log;
};

void TestHost::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  m_log = m_dir->filePath("calls.log");
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  hostlink::registerMessage();
}

void TestHost::cleanup()
{
  platform::SettingsStore::user().deleteKey(browsersKey);
  hostlink::HostEditor().reset();
  platform::Dialogs::setInstance(nullptr);
  m_dir.reset();
}

// The browsers the host knows, in its settings before it starts.
void TestHost::saveBrowsers(const QList<BrowserEntry>& list)
{
  auto& store = platform::SettingsStore::user();
  store.deleteKey(browsersKey);
  for (const BrowserEntry& b : list) {
    const QString key = browsersKey + '\\' + b.id;
    QVERIFY(store.writeString(key, "Caption", b.caption));
    QVERIFY(store.writeString(key, "Program", b.program));
  }
}

QString TestHost::writePage(const QByteArray& bytes)
{
  QDir().mkpath(m_dir->filePath("site"));
  const QString page = m_dir->filePath("site/index.htm");
  writeFile(page, bytes);
  return page;
}

void TestHost::readsAndWritesTheDocument()
{
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--log", m_log, "--save-on-change"}));
  QVERIFY(hostlink::TandrilRunning());
  hostlink::CreateHostEditor();

  QCOMPARE(hostlink::GetHostText(0).toUtf8(), pageBytes);
  const int body = int(QString::fromUtf8(pageBytes).indexOf("</body>"));
  call("setselection", {body, 7});
  QCOMPARE(hostlink::GetHostText(1), QString("</body>"));
  call("setselection", {body, 0});

  QVERIFY(hostlink::SendHostText("<p>new</p>", 1, true));
  QCOMPARE(hostlink::GetHostText(1), QString("<p>new</p>"));
  QByteArray expected = pageBytes;
  expected.insert(expected.indexOf("</body>"), "<p>new</p>");
  QCOMPARE(readFile(page), expected);

  QVERIFY(hostlink::SendHostText("whole", 0, false));
  QCOMPARE(readFile(page), QByteArray("whole"));
  QCOMPARE(hostlink::GetHostText(1), QString());

  const QList<QJsonArray> log = readLog(m_log);
  const QList<QJsonArray> expectedLog{
      {"isopendoc"},
      {"getalltext"},
      {"setselection", body, 7},
      {"isopendoc"},
      {"getseltext"},
      {"setselection", body, 0},
      {"isopendoc"},
      {"getselstart"},
      {"puttextatcursor", "<p>new</p>"},
      {"setselection", body, 10},
      {"isopendoc"},
      {"getseltext"},
      {"isopendoc"},
      {"replacealltext", "whole"},
      {"setselection", 0, 0},
      {"isopendoc"},
      {"getseltext"},
  };
  QVERIFY2(log == expectedLog, qPrintable(show(log)));
}

void TestHost::noDocumentMakesANewOne()
{
  HostProcess host;
  QVERIFY(host.start({"--log", m_log}));
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::GetHostText(0), QString());
  QVERIFY(hostlink::SendHostText("abc", 1, true));
  QCOMPARE(m_dialogs->texts(),
           QStringList{"There is no open document in Tandril. A new document will be created."});
  QCOMPARE(hostlink::GetHostText(1), QString("abc"));
  const QString text = hostlink::GetHostText(0);
  QVERIFY2(text.indexOf("<body>") < text.indexOf("abc") &&
               text.indexOf("abc") < text.indexOf("</body>"),
           qPrintable(text));

  const QList<QJsonArray> log = readLog(m_log);
  const int start = int(text.indexOf("abc"));
  const QList<QJsonArray> expected{
      {"isopendoc"},
      {"isopendoc"},
      {"TDRL_CREATENEWDOC"},
      {"getselstart"},
      {"puttextatcursor", "abc"},
      {"setselection", start, 3},
      {"isopendoc"},
      {"getseltext"},
      {"isopendoc"},
      {"getalltext"},
  };
  QVERIFY2(log == expected, qPrintable(show(log)));
}

void TestHost::oddIsOpenDocAnswers_data()
{
  QTest::addColumn<QString>("answer");
  QTest::newRow("TRUE") << "TRUE";
  QTest::newRow("error") << "error";
}

void TestHost::oddIsOpenDocAnswers()
{
  QFETCH(QString, answer);
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--log", m_log, "--isopendoc-answer", answer}));
  hostlink::CreateHostEditor();
  // Not "true": nothing is read...
  QCOMPARE(hostlink::GetHostText(0), QString());
  QCOMPARE(hostlink::GetHostText(1), QString());
  // ...and not "false": no warning, no new document, the text goes in.
  QVERIFY(hostlink::SendHostText("xyz", 1, true));
  QVERIFY(m_dialogs->calls.isEmpty());
  const QList<QJsonArray> expected{
      {"isopendoc"},
      {"isopendoc"},
      {"isopendoc"},
      {"getselstart"},
      {"puttextatcursor", "xyz"},
      {"setselection", 0, 3},
  };
  const QList<QJsonArray> log = readLog(m_log);
  QVERIFY2(log == expected, qPrintable(show(log)));
  QVERIFY(call("getalltext").toString().startsWith("xyz<html>"));
}

void TestHost::bothSpellings_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("other");
  QTest::newRow("isopendoc") << "isopendoc"
                             << "IsOpenDoc";
  QTest::newRow("currentdocname") << "currentdocname"
                                  << "CurrentDocName";
  QTest::newRow("getapppath") << "getapppath"
                              << "GetAppPath";
  QTest::newRow("getworkdir") << "getworkdir"
                              << "getworkdir";
  QTest::newRow("getselstart") << "getselstart"
                               << "getselstart";
  QTest::newRow("BrowserList") << "BrowserList"
                               << "browserlist";
}

void TestHost::bothSpellings()
{
  QFETCH(QString, name);
  QFETCH(QString, other);
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--log", m_log}));
  hostlink::CreateHostEditor();
  const QVariant first = call(other);
  QCOMPARE(first, call(name));
  // The log keeps the caller's spelling.
  QCOMPARE(readLog(m_log).value(0), QJsonArray{other});

  // Those that change the document, each spelling once.
  QVERIFY(call("puttextatCursor", {"A"}) == "true" && call("puttextatcursor", {"B"}) == "true");
  QVERIFY(call("puttextHead", {"<!--h-->"}) == "true" &&
          call("puttexthead", {"<!--i-->"}) == "true");
  QVERIFY(call("getalltext").toString().startsWith("AB<html>"));
  QVERIFY(call("getalltext").toString().contains("<!--h-->\r\n<!--i-->\r\n</head>"));
  QCOMPARE(call("OpenNewFile"), QVariant("true"));
  QCOMPARE(call("CurrentDocName"), QVariant(""));
  QCOMPARE(call("ForceSave"), QVariant("false")); // unsaved, and no --save-as
}

void TestHost::documentNamesAndFolders()
{
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  const QString folder = QFileInfo(page).absolutePath();
  QCOMPARE(call("currentdocname").toString(), QFileInfo(page).absoluteFilePath());
  QCOMPARE(call("getworkdir").toString(), folder + "/");
  // The tools read the host's document folder from the settings.
  QCOMPARE(platform::SettingsStore::user()
               .readString("Software\\Velmish\\Tandril\\Options\\Directories", "DocumentDir")
               .value_or("<none>"),
           folder);

  QCOMPARE(call("TDRL_CREATENEWDOC"), QVariant("true"));
  QCOMPARE(call("isopendoc"), QVariant("true"));
  QCOMPARE(call("currentdocname"), QVariant(""));
  QCOMPARE(call("getworkdir"), QVariant(""));
  QVERIFY(call("getalltext").toString().contains("<body>"));
  // The page on disk is not touched by a new document.
  QCOMPARE(readFile(page), pageBytes);
}

void TestHost::appFolderIsTheUsersOwn()
{
  // Tools write channel files to "<getapppath>/htmlfiles/": a folder the user
  // may write, made when the host starts, never the program's folder.
  const QString expected = TestEnvironment::root() + "/data/Velmish/tandril-host";
  QDir(expected).removeRecursively();
  HostProcess host;
  QVERIFY(host.start({}));
  hostlink::CreateHostEditor();
  const QString folder = call("getapppath").toString();
  QCOMPARE(folder, expected);
  QVERIFY(folder != TestEnvironment::binDir());
  QVERIFY(QFileInfo(folder + "/htmlfiles").isDir());
  QFile probe(folder + "/htmlfiles/iechannel.cdf");
  QVERIFY2(probe.open(QIODevice::WriteOnly), qPrintable(probe.errorString()));
  probe.close();
  QVERIFY(probe.remove());
}

void TestHost::withoutADocument()
{
  HostProcess host;
  QVERIFY(host.start({}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("isopendoc"), QVariant("false"));
  QCOMPARE(call("currentdocname"), QVariant("error"));
  QCOMPARE(call("getworkdir"), QVariant("1error"));
  QCOMPARE(call("getalltext"), QVariant(""));
  QCOMPARE(call("puttextatcursor", {"x"}), QVariant("error"));
  QCOMPARE(call("copyfiles", {"/etc/hostname;"}), QVariant("error"));
  QCOMPARE(call("forcesave"), QVariant("error"));
  QCOMPARE(call("opennewfile"), QVariant("true"));
  QCOMPARE(call("isopendoc"), QVariant("true"));
  const QString error = [&] {
    try {
      call("nosuchmethod");
    } catch (const AutomationError& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  }();
  QVERIFY2(error.contains("unknown method"), qPrintable(error));
}

void TestHost::selectionCountsCharacters_data()
{
  QTest::addColumn<qint64>("start");
  QTest::addColumn<qint64>("length");
  QTest::newRow("from the start") << qint64(0) << qint64(6);
  QTest::newRow("across CRLF and umlauts") << qint64(60) << qint64(12);
  QTest::newRow("empty") << qint64(10) << qint64(0);
  QTest::newRow("past the end is clamped") << qint64(80) << qint64(1000);
  QTest::newRow("the largest length runs to the end") << qint64(5) << qint64(INT_MAX);
  QTest::newRow("start past the end") << qint64(100000) << qint64(INT_MAX);
  // Numbers beyond 32 bits are clamped as numbers, never cut to their low bits.
  QTest::newRow("start 2^32 + 5 is past the end") << (qint64(1) << 32) + 5 << qint64(3);
  QTest::newRow("start 2^31 is past the end") << (qint64(1) << 31) << qint64(3);
  QTest::newRow("start -(2^32) + 1 is the start") << -(qint64(1) << 32) + 1 << qint64(3);
  QTest::newRow("length 2^32 + 2 runs to the end") << qint64(4) << (qint64(1) << 32) + 2;
  QTest::newRow("length -(2^32) + 2 is empty") << qint64(4) << -(qint64(1) << 32) + 2;
}

void TestHost::selectionCountsCharacters()
{
  QFETCH(qint64, start);
  QFETCH(qint64, length);
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  const QString text = QString::fromUtf8(pageBytes);
  const qint64 size = text.size();
  const qint64 from = std::clamp<qint64>(start, 0, size);
  const qint64 to = std::clamp<qint64>(from + length, from, size);
  call("setselection", {start, length});
  QCOMPARE(call("getselstart").toLongLong(), from);
  QCOMPARE(call("getseltext").toString(), text.mid(from, to - from));
  // What is selected is what getselstart and the length name.
  QVERIFY(hostlink::SendHostText("<i>", 1, true));
  QCOMPARE(hostlink::GetHostText(1), QString("<i>"));
  QCOMPARE(hostlink::GetHostText(0), text.left(from) + "<i>" + text.mid(to));
}

void TestHost::editsThePageStructure()
{
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--save-on-change"}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("puttexthead", {"<script>x</script>"}), QVariant("true"));
  QCOMPARE(call("puttextinbody", {" onload=\"f()\""}), QVariant("true"));
  QCOMPARE(call("puttextinbody", {"onunload=\"g()\""}), QVariant("true"));
  QCOMPARE(call("puttextbody", {"<p>end</p>"}), QVariant("true"));
  const QByteArray expected =
      "<html>\r\n<head>\r\n<title>T</title>\r\n<script>x</script>\r\n</head>\r\n"
      "<body bgcolor=\"white\" onload=\"f()\" onunload=\"g()\">\r\n"
      "<p>Gr\xc3\xbc\xc3\x9f"
      "e</p>\r\n<p>end</p>\r\n</body>\r\n</html>\r\n";
  QCOMPARE(readFile(page), expected);
}

void TestHost::bodyAttributesWithoutABodyTag()
{
  const QString page = writePage("<p>fragment</p>");
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--save-on-change"}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("puttextinbody", {" onload=\"f()\""}), QVariant("false"));
  QCOMPARE(readFile(page), QByteArray("<p>fragment</p>"));
  QCOMPARE(call("puttexthead", {"<style></style>"}), QVariant("true"));
  QCOMPARE(call("puttextbody", {"<hr>"}), QVariant("true"));
  QCOMPARE(readFile(page), QByteArray("<head>\n<style></style>\n</head>\n<p>fragment</p>\n<hr>"));
}

void TestHost::browsers()
{
  const QString page = writePage();
  const QString browser = m_dir->filePath("browser");
  QVERIFY(writeFile(browser, "#!/bin/sh\nexit 0\n"));
  QVERIFY(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // Only what can start is offered: not a program missing from the PATH,
  // nor one that is not executable.
  saveBrowsers({{"1", "Default browser", browser},
                {"2", "Missing", "no-such-browser-anywhere"},
                {"3", "Not executable", page}});
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--log", m_log}));
  hostlink::CreateHostEditor();
  const QString list = call("BrowserList").toString();
  QVERIFY(list.endsWith(QChar(30)));
  const QStringList entries = list.split(QChar(30), Qt::SkipEmptyParts);
  QVERIFY(!entries.isEmpty());
  QCOMPARE(entries.first(), QString("Default browser=1"));
  QVERIFY2(!list.contains("Missing") && !list.contains("Not executable"), qPrintable(list));
  for (const QString& e : entries)
    QVERIFY2(e.count('=') == 1, qPrintable(e));

  // Headless, previews are logged rather than opened.
  QVariantList args{page, "1"};
  QCOMPARE(hostlink::HostEditor()->call("PreviewWith", args), QVariant("true"));
  QCOMPARE(call("PreviewWith", {page, "no such id"}), QVariant("error"));
  QCOMPARE(call("PreviewWith", {page, "2"}), QVariant("error"));
  QCOMPARE(call("browserpreview", {page}), QVariant("true"));
  const QList<QJsonArray> log = readLog(m_log);
  QCOMPARE(log.value(1), (QJsonArray{"PreviewWith", page, "1"}));
  QCOMPARE(log.value(4), (QJsonArray{"browserpreview", page}));
}

void TestHost::previewsThatCannotBeShown_data()
{
  QTest::addColumn<QString>("page");    // in the test's folder
  QTest::addColumn<QString>("program"); // the one browser the host knows
  QTest::addColumn<QString>("why");
  QTest::newRow("no such page") << "missing.htm"
                                << "/bin/true"
                                << "there is no such file";
  QTest::newRow("a folder") << "site"
                            << "/bin/true"
                            << "it is not a regular file";
  QTest::newRow("an option for a name") << "-P evil://"
                                        << "/bin/true"
                                        << "there is no such file";
  QTest::newRow("no browser") << "site/index.htm"
                              << "/no/such/browser"
                              << "no browser that can be started";
  // It shows applets only, never a page of jsk's examples.
  QTest::newRow("only the applet runner") << "site/index.htm"
                                          << "appletrunner"
                                          << "no browser that can be started";
}

// A preview that cannot be shown answers the calling tool with why, for
// the tool to say in its own window.
void TestHost::previewsThatCannotBeShown()
{
  QFETCH(QString, page);
  QFETCH(QString, program);
  QFETCH(QString, why);
  writePage();
  saveBrowsers({{"1", "Browser", program}});
  HostProcess host;
  host.keepErrors();
  QVERIFY(host.start({"--document", m_dir->filePath("site/index.htm")}));
  hostlink::CreateHostEditor();
  for (const char* method : {"browserpreview", "PreviewWith"}) {
    const QString error = [&] {
      try {
        call(method, {m_dir->filePath(page), "1"});
      } catch (const AutomationError& e) {
        return QString::fromUtf8(e.what());
      }
      return QString("no error");
    }();
    // PreviewWith names its browser: one the host does not offer is answered
    // "error", as the animator's list never holds it.
    if (why.startsWith("no browser") && QByteArray(method) == "PreviewWith")
      QCOMPARE(error, QString("no error"));
    else
      QVERIFY2(error.contains(why), qPrintable(error));
  }
}

void TestHost::copyFiles()
{
  const QString page = writePage();
  const QString site = QFileInfo(page).absolutePath();
  QDir().mkpath(m_dir->filePath("images"));
  const QString a = m_dir->filePath("images/a.gif");
  const QString b = m_dir->filePath("images/b b.gif");
  const QString ownName = m_dir->filePath("images/index.htm");
  QVERIFY(writeFile(a, "GIF89a-a"));
  QVERIFY(writeFile(b, "GIF89a-b"));
  QVERIFY(writeFile(ownName, "not the page"));
  QVERIFY(writeFile(site + "/there.gif", "already there"));
  QVERIFY(writeFile(site + "/a.gif", "old a"));

  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();

  QVariantList args{a + ";" + b + ";"};
  QCOMPARE(hostlink::HostEditor()->call("copyfiles", args), QVariant("true"));
  QCOMPARE(readFile(site + "/a.gif"), QByteArray("GIF89a-a"));
  QCOMPARE(readFile(site + "/b b.gif"), QByteArray("GIF89a-b"));
  QCOMPARE(readFile(a), QByteArray("GIF89a-a"));

  // A file already in the document's folder is left as it is, not
  // truncated by a copy over itself.
  QCOMPARE(call("copyfiles", {site + "/there.gif;" + site + "/../site/there.gif;"}),
           QVariant("true"));
  QCOMPARE(readFile(site + "/there.gif"), QByteArray("already there"));

  // Never over the open document, nor from a file that is not there; the
  // other entries are still copied.
  QVERIFY(writeFile(a, "GIF89a-new"));
  QCOMPARE(
      call("copyfiles", {ownName + ";" + m_dir->filePath("images/missing.gif") + ";" + a + ";"}),
      QVariant("false"));
  QCOMPARE(readFile(page), pageBytes);
  QCOMPARE(readFile(site + "/a.gif"), QByteArray("GIF89a-new"));
  QVERIFY(!QFile::exists(site + "/missing.gif"));
}

void TestHost::forceSave_data()
{
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("saved");
  QTest::newRow("save") << "save" << true;
  QTest::newRow("discard") << "discard" << false;
}

void TestHost::forceSave()
{
  QFETCH(QString, answer);
  QFETCH(bool, saved);
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--forcesave", answer}));
  hostlink::CreateHostEditor();
  call("replacealltext", {"changed"});
  QCOMPARE(readFile(page), pageBytes); // only written when asked
  QVariantList none;
  QCOMPARE(hostlink::HostEditor()->call("forcesave", none, platform::AutomationObject::noTimeout),
           QVariant(saved ? "true" : "false"));
  QCOMPARE(readFile(page), saved ? QByteArray("changed") : pageBytes);

  // An unsaved document gets a folder once it was saved under a name.
  const QString later = m_dir->filePath("later/new.htm");
  QDir().mkpath(m_dir->filePath("later"));
  HostProcess second;
  host.stop();
  QVERIFY(second.start({"--forcesave", answer, "--save-as", later}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("getworkdir"), QVariant("1error"));
  call("opennewfile");
  QCOMPARE(call("getworkdir"), QVariant(""));
  call("forcesave");
  QCOMPARE(call("getworkdir").toString(),
           saved ? QFileInfo(later).absolutePath() + "/" : QString());
  QCOMPARE(QFile::exists(later), saved);
}

void TestHost::garbageKeepsServing()
{
  const QString page = writePage();
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  QByteArray huge(4, '\0');
  qToBigEndian<quint32>(100u * 1024 * 1024, huge.data());
  for (const QString& path : {host.windowSocket(), host.automationSocket()}) {
    for (const QByteArray& bytes : {QByteArray("garbage garbage garbage"), huge + "xxxx"}) {
      QLocalSocket socket;
      socket.connectToServer(path);
      QVERIFY(socket.waitForConnected(5000));
      socket.write(bytes);
      socket.flush();
      QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QLocalSocket::UnconnectedState, 30000);
    }
  }
  QVERIFY(hostlink::TandrilRunning());
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::GetHostText(0).toUtf8(), pageBytes);
  QCOMPARE(host.process().state(), QProcess::Running);
}

void TestHost::quitMessageEndsATool()
{
  HostProcess host;
  QVERIFY(host.start({}));
  QProcess tool;
  tool.start(QCoreApplication::applicationDirPath() + "/hosttool", {});
  QVERIFY(tool.waitForStarted(10000));
  for (int i = 0; i < 100 && !tool.canReadLine(); ++i)
    tool.waitForReadyRead(100);
  QCOMPARE(tool.readLine().trimmed(), QByteArray("host running"));

  platform::WindowHandle toolWindow;
  for (const platform::WindowHandle& w : platform::enumWindows()) {
    if (w.pid == tool.processId())
      toolWindow = w;
  }
  QVERIFY(!toolWindow.socketPath.isEmpty());
  // The tool's window is not mistaken for the host.
  QCOMPARE(platform::sendMessageTimeout(toolWindow, hostlink::registeredMessage(), 0, 0, 5000)
               .value_or(-1),
           qint64(0));
  QVERIFY(platform::postMessage(toolWindow, hostlink::WM_CLOSETOOL, 0, 0));
  const bool ended = tool.waitForFinished(10000);
  if (!ended) {
    tool.kill();
    tool.waitForFinished(10000);
  }
  QVERIFY(ended);
  QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
  QCOMPARE(tool.exitCode(), 0);
  QCOMPARE(tool.readAll().trimmed(), QByteArray("ended"));
  QVERIFY(!QFile::exists(toolWindow.socketPath));
  QCOMPARE(host.process().state(), QProcess::Running);
}

void TestHost::toolWithoutHostEndsItself()
{
  QProcess tool;
  tool.start(QCoreApplication::applicationDirPath() + "/hosttool", {"--record"});
  const bool ended = tool.waitForFinished(30000);
  if (!ended) {
    tool.kill();
    tool.waitForFinished(10000);
  }
  QVERIFY(ended);
  QCOMPARE(tool.exitCode(), 0);
  QCOMPARE(QString::fromUtf8(tool.readAll()).split('\n', Qt::SkipEmptyParts),
           (QStringList{"no host",
                        "dialog messageBox|Error|This program can only be run from within Tandril. "
                        "Please start Tandril and try again.",
                        "ended"}));
}

void TestHost::probe()
{
  QCOMPARE(QProcess::execute(HostProcess::program(), {"--probe"}), 1);
  HostProcess host;
  QVERIFY(host.start({}));
  QCOMPARE(QProcess::execute(HostProcess::program(), {"--probe"}), 0);
  const QString window = host.windowSocket();
  const QString automation = host.automationSocket();
  host.stop();
  // Ended by SIGTERM, it took its sockets with it.
  QCOMPARE(host.process().exitStatus(), QProcess::NormalExit);
  QVERIFY(!QFile::exists(window));
  QVERIFY(!QFile::exists(automation));
  QCOMPARE(QProcess::execute(HostProcess::program(), {"--probe"}), 1);
}

void TestHost::documentThatIsNotAFile_data()
{
  addNotARegularFileRows();
}

void TestHost::documentThatIsNotAFile()
{
  QFETCH(QString, kind);
  QFETCH(QString, why);
  const QString path = m_dir->filePath("page.htm");
  QVERIFY(makeNotARegularFile(kind, path));
  QProcess host;
  host.start(HostProcess::program(), {"--headless", "--document", path});
  QVERIFY(host.waitForFinished(30000));
  QCOMPARE(host.exitCode(), 1);
  const QString error = QString::fromUtf8(host.readAllStandardError());
  QVERIFY2(error.contains(why), qPrintable(error));
}

void TestHost::copyFilesNeverThroughLinks_data()
{
  QTest::addColumn<QString>("document"); // opened, in "site"
  QTest::addColumn<QString>("link");     // a link in "site"...
  QTest::addColumn<QString>("target");   // ...to this
  QTest::addColumn<QString>("copied");   // copied from "other"
  QTest::addColumn<QString>("kept");     // must keep its bytes
  QTest::newRow("document opened through a link") << "alias.htm"
                                                  << "alias.htm"
                                                  << "index.htm"
                                                  << "index.htm"
                                                  << "site/index.htm";
  QTest::newRow("link in the folder leads outside") << "index.htm"
                                                    << "pic.gif"
                                                    << "../victim.txt"
                                                    << "pic.gif"
                                                    << "victim.txt";
  QTest::newRow("link to another file of the folder") << "index.htm"
                                                      << "pic.gif"
                                                      << "kept.gif"
                                                      << "pic.gif"
                                                      << "site/kept.gif";
}

void TestHost::copyFilesNeverThroughLinks()
{
  QFETCH(QString, document);
  QFETCH(QString, link);
  QFETCH(QString, target);
  QFETCH(QString, copied);
  QFETCH(QString, kept);
  writePage();
  QVERIFY(writeFile(m_dir->filePath("victim.txt"), "victim"));
  QVERIFY(writeFile(m_dir->filePath("site/kept.gif"), "kept"));
  QVERIFY(QFile::link(target, m_dir->filePath("site/" + link)));
  QDir().mkpath(m_dir->filePath("other"));
  QVERIFY(writeFile(m_dir->filePath("other/" + copied), "copied over"));
  QVERIFY(writeFile(m_dir->filePath("other/fine.gif"), "fine"));
  const QByteArray before = readFile(m_dir->filePath(kept));
  const QString pointsTo = QFileInfo(m_dir->filePath("site/" + link)).symLinkTarget();

  HostProcess host;
  QVERIFY(host.start({"--document", m_dir->filePath("site/" + document)}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("copyfiles", {m_dir->filePath("other/" + copied) + ";" +
                              m_dir->filePath("other/fine.gif") + ";"}),
           QVariant("false"));
  QCOMPARE(readFile(m_dir->filePath(kept)), before);
  QVERIFY(QFileInfo(m_dir->filePath("site/" + link)).isSymLink());
  QCOMPARE(QFileInfo(m_dir->filePath("site/" + link)).symLinkTarget(), pointsTo);
  // The other entry is still copied.
  QCOMPARE(readFile(m_dir->filePath("site/fine.gif")), QByteArray("fine"));
}

// A second process flips a target name between a file and a link to
// another file while the host copies onto that name: the link is replaced
// or refused, never written through.
void TestHost::copyFilesUnderARacingLinkSwap()
{
  writePage();
  const QString victim = m_dir->filePath("victim.txt");
  QVERIFY(writeFile(victim, "victim"));
  QDir().mkpath(m_dir->filePath("other"));
  const QString source = m_dir->filePath("other/pic.gif");
  QVERIFY(writeFile(source, QByteArray(4096, 'c')));
  const QByteArray target = QFile::encodeName(m_dir->filePath("site/pic.gif"));
  const QByteArray link = QFile::encodeName(m_dir->filePath("site/.flip-link"));
  const QByteArray plain = QFile::encodeName(m_dir->filePath("site/.flip-file"));

  HostProcess host;
  host.keepErrors(); // a refusal for every copy that met the link
  QVERIFY(host.start({"--document", m_dir->filePath("site/index.htm")}));
  hostlink::CreateHostEditor();
  std::atomic<bool> stop = false;
  std::thread flipper([&] {
    while (!stop) {
      [[maybe_unused]] const int l = ::symlink("../victim.txt", link.constData());
      ::rename(link.constData(), target.constData());
      const int fd = ::open(plain.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0)
        ::close(fd);
      ::rename(plain.constData(), target.constData());
    }
  });
  for (int i = 0; i < 100; ++i)
    call("copyfiles", {source + ";"});
  stop = true;
  flipper.join();
  QCOMPARE(readFile(victim), QByteArray("victim"));
  // No temporary file of a copy is left behind.
  const QStringList left = QDir(m_dir->filePath("site")).entryList(QDir::Hidden | QDir::System);
  QVERIFY2(left.filter(".copy-").isEmpty(), qPrintable(left.join(' ')));
}

// A copy is streamed: a file larger than any file read whole is copied too.
void TestHost::copyFilesOfAnySize()
{
  const QString page = writePage();
  QDir().mkpath(m_dir->filePath("big"));
  const QString source = m_dir->filePath("big/movie.avi");
  // Sparse, so the test leaves no heap of unwritten data to slow the next.
  QByteArray bytes(platform::maxWholeFileSize + 1, '\0');
  bytes[0] = 'R';
  bytes[bytes.size() - 1] = 'Z';
  {
    QFile big(source);
    QVERIFY(big.open(QIODevice::WriteOnly) && big.write("R") == 1 && big.resize(bytes.size()) &&
            big.seek(bytes.size() - 1) && big.write("Z") == 1);
  }
  const QString copy = m_dir->filePath("site/movie.avi");
  QVERIFY(writeFile(copy, "older"));
  QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("copyfiles", {source + ";"}), QVariant("true"));
  QVERIFY(readFile(copy) == bytes);
  // The file it replaced keeps its mode.
  QCOMPARE(QFile::permissions(copy), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                         QFile::WriteUser | QFile::ReadGroup);
}

// The page was opened through a link to its folder; the link is pointed
// elsewhere later: copies still go into the folder the page was opened in.
void TestHost::copyFilesIntoTheFolderAsOpened()
{
  writePage();
  QDir().mkpath(m_dir->filePath("elsewhere"));
  QDir().mkpath(m_dir->filePath("src"));
  QVERIFY(writeFile(m_dir->filePath("src/a.gif"), "GIF89a-a"));
  const QString link = m_dir->filePath("by-link");
  QVERIFY(QFile::link("site", link));
  HostProcess host;
  QVERIFY(host.start({"--document", link + "/index.htm"}));
  hostlink::CreateHostEditor();
  QVERIFY(QFile::remove(link));
  QVERIFY(QFile::link("elsewhere", link));
  QCOMPARE(call("copyfiles", {m_dir->filePath("src/a.gif") + ";"}), QVariant("true"));
  QCOMPARE(readFile(m_dir->filePath("site/a.gif")), QByteArray("GIF89a-a"));
  QVERIFY(!QFile::exists(m_dir->filePath("elsewhere/a.gif")));
}

// The page's folder itself is moved and a link to another folder put at its
// name: copies and saves still go into the folder the page was opened in,
// and the other folder's files stay as they were.
void TestHost::nothingWrittenThroughASwappedFolder()
{
  const QString page = writePage();
  QDir().mkpath(m_dir->filePath("elsewhere"));
  QDir().mkpath(m_dir->filePath("src"));
  QVERIFY(writeFile(m_dir->filePath("src/a.gif"), "GIF89a-a"));
  QVERIFY(writeFile(m_dir->filePath("elsewhere/a.gif"), "theirs"));
  QVERIFY(writeFile(m_dir->filePath("elsewhere/index.htm"), "theirs"));
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  QVERIFY(QDir().rename(m_dir->filePath("site"), m_dir->filePath("moved")));
  QVERIFY(QFile::link("elsewhere", m_dir->filePath("site")));
  QCOMPARE(call("copyfiles", {m_dir->filePath("src/a.gif") + ";"}), QVariant("true"));
  QVERIFY(hostlink::SendHostText("mine", 0, false));
  QCOMPARE(call("forcesave"), QVariant("true"));
  QCOMPARE(readFile(m_dir->filePath("moved/a.gif")), QByteArray("GIF89a-a"));
  QCOMPARE(readFile(m_dir->filePath("moved/index.htm")), QByteArray("mine"));
  QCOMPARE(readFile(m_dir->filePath("elsewhere/a.gif")), QByteArray("theirs"));
  QCOMPARE(readFile(m_dir->filePath("elsewhere/index.htm")), QByteArray("theirs"));
}

// A page opened through a link is saved in the file the link leads to, the
// link kept; a link put at the page's name later, to another file, is not
// written through and the save is refused.
void TestHost::saveThroughLinks_data()
{
  QTest::addColumn<bool>("openedThroughLink");
  QTest::addColumn<bool>("swappedLater");
  QTest::newRow("opened through a link") << true << false;
  QTest::newRow("page swapped for a link") << false << true;
  QTest::newRow("link pointed elsewhere") << true << true;
}

void TestHost::saveThroughLinks()
{
  QFETCH(bool, openedThroughLink);
  QFETCH(bool, swappedLater);
  writePage();
  QVERIFY(writeFile(m_dir->filePath("real.htm"), "page"));
  QVERIFY(writeFile(m_dir->filePath("other.htm"), "theirs"));
  const QString name = m_dir->filePath("site/index.htm");
  if (openedThroughLink) {
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::link("../real.htm", name));
  }
  HostProcess host;
  QVERIFY(host.start({"--document", name}));
  hostlink::CreateHostEditor();
  if (swappedLater) {
    QVERIFY(QFile::remove(name));
    QVERIFY(QFile::link("../other.htm", name));
  }
  QVERIFY(hostlink::SendHostText("mine", 0, false));
  QCOMPARE(call("forcesave"), QVariant(swappedLater ? "false" : "true"));
  QCOMPARE(readFile(m_dir->filePath("other.htm")), QByteArray("theirs"));
  QCOMPARE(QFileInfo(name).isSymLink(), openedThroughLink || swappedLater);
  if (!swappedLater)
    QCOMPARE(readFile(m_dir->filePath("real.htm")), QByteArray("mine"));
}

// A relative name to preview is looked for beside the document, wherever
// the host was started.
void TestHost::relativePreviewIsTheDocumentsNeighbour()
{
  saveBrowsers({{"1", "Stand-in", "/bin/true"}});
  const QString page = writePage();
  QVERIFY(writeFile(m_dir->filePath("site/other.htm"), "<p>other</p>"));
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--log", m_log}));
  hostlink::CreateHostEditor();
  QVERIFY(QDir::currentPath() != QFileInfo(page).absolutePath());
  QCOMPARE(call("browserpreview", {"other.htm"}), QVariant("true"));
  QCOMPARE(call("PreviewWith", {"other.htm", "1"}), QVariant("true"));
  QVERIFY_THROWS_EXCEPTION(AutomationError, call("browserpreview", {"missing.htm"}));
}

void TestHost::saveKeepsTheMode_data()
{
  QTest::addColumn<int>("mode");
  QTest::newRow("read-only") << 0444;
  QTest::newRow("group may read") << 0640;
  QTest::newRow("executable") << 0755;
}

void TestHost::saveKeepsTheMode()
{
  QFETCH(int, mode);
  if (!(mode & 0200) && ::geteuid() != 0)
    QSKIP("Only root may write a read-only file");
  const QString page = writePage();
  QVERIFY(::chmod(QFile::encodeName(page).constData(), mode_t(mode)) == 0);
  HostProcess host;
  QVERIFY(host.start({"--document", page, "--save-on-change"}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("replacealltext", {"changed"}), QVariant("true"));
  QTRY_COMPARE_WITH_TIMEOUT(readFile(page), QByteArray("changed"), 30000);
  struct stat st;
  QCOMPARE(::stat(QFile::encodeName(page).constData(), &st), 0);
  QCOMPARE(int(st.st_mode & 07777), mode);
}

namespace {

// The user the root user's host writes for in the rows below.
constexpr uid_t fixtureUid = 65534;
constexpr gid_t fixtureGid = 65534;

bool handTo(const QString& path, mode_t mode)
{
  const QByteArray native = QFile::encodeName(path);
  // The mode after the owner: a change of owner clears setuid and setgid.
  return ::chown(native.constData(), fixtureUid, fixtureGid) == 0 &&
         ::chmod(native.constData(), mode) == 0;
}

// Lets the fixture user pass through the test's private folders while it
// lives.
class OpenToOthers {
public:
  explicit OpenToOthers(const QString& folder)
      : m_paths{QFile::encodeName(folder), QFile::encodeName(TestEnvironment::root())}
  {
    for (const QByteArray& p : m_paths)
      ::chmod(p.constData(), 0755);
  }
  ~OpenToOthers()
  {
    for (const QByteArray& p : m_paths)
      ::chmod(p.constData(), 0700);
  }

private:
  QByteArray m_paths[2];
};

struct stat statOf(const QString& path)
{
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st;
}

} // namespace

void TestHost::rootWritesKeepTheUsersFile_data()
{
  QTest::addColumn<bool>("save"); // else a copy over the user's file
  QTest::newRow("copy over a setuid file") << false;
  QTest::newRow("save over a setuid page") << true;
}

// The root user's host writing in a user's folder: the file it replaces
// stays that user's, and whatever bits the old one had, the new one is no
// setuid, setgid or sticky program of root's.
void TestHost::rootWritesKeepTheUsersFile()
{
  QFETCH(bool, save);
  if (::geteuid() != 0)
    QSKIP("Needs root to give files to a fixture user");
  const QString page = writePage();
  const QString site = QFileInfo(page).absolutePath();
  const QString photo = site + "/photo.gif";
  QVERIFY(writeFile(photo, "the user's picture"));
  QDir().mkpath(m_dir->filePath("src"));
  const QString source = m_dir->filePath("src/photo.gif");
  QVERIFY(writeFile(source, "\x7f"
                            "ELF program bytes"));
  QVERIFY(::chmod(QFile::encodeName(source).constData(), 04755) == 0);
  QVERIFY(handTo(site, 0755));
  QVERIFY(handTo(page, 07755));
  QVERIFY(handTo(photo, 07755));
  // The copy is made as the folder's owner, who must reach the source.
  const OpenToOthers open(m_dir->path());

  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  const QString written = save ? page : photo;
  if (save) {
    QCOMPARE(call("replacealltext", {"\x7f"
                                     "ELF program bytes"}),
             QVariant("true"));
    QCOMPARE(call("forcesave"), QVariant("true"));
  } else {
    QCOMPARE(call("copyfiles", {source + ";"}), QVariant("true"));
  }
  QCOMPARE(readFile(written), QByteArray("\x7f"
                                         "ELF program bytes"));
  const struct stat st = statOf(written);
  QCOMPARE(st.st_uid, fixtureUid);
  QCOMPARE(st.st_gid, fixtureGid);
  QCOMPARE(int(st.st_mode & 07777), 0755);
}

// The root user's host copies into a user's folder as that user: a file
// only root may read (here in a folder of root's the user cannot enter) is
// refused, neither made anew nor put over a file of the user's.
void TestHost::rootCopiesNoSecretToAUser()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to give files to a fixture user");
  const QString page = writePage();
  const QString site = QFileInfo(page).absolutePath();
  QVERIFY(handTo(site, 0755));
  QVERIFY(handTo(page, 0644));
  QVERIFY(writeFile(site + "/known.gif", "the user's"));
  QVERIFY(handTo(site + "/known.gif", 0644));
  QDir().mkpath(m_dir->filePath("src"));
  for (const char* name : {"secret.gif", "known.gif"}) {
    const QString source = m_dir->filePath("src/") + name;
    QVERIFY(writeFile(source, "root's only"));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0640) == 0);
  }
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("copyfiles",
                {m_dir->filePath("src/secret.gif") + ";" + m_dir->filePath("src/known.gif") + ";"}),
           QVariant("false"));
  QVERIFY(!QFile::exists(site + "/secret.gif"));
  QCOMPARE(readFile(site + "/known.gif"), QByteArray("the user's"));
  QCOMPARE(statOf(site + "/known.gif").st_uid, fixtureUid);
}

// A page of the root user in a folder anyone may write: a save by another
// user could not keep its owner, so it writes nothing and names the page.
void TestHost::saveRefusedWhenTheOwnerCannotBeKept()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to run the save as a fixture user");
  const QString folder = m_dir->filePath("shared");
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
  const QString page = folder + "/index.htm";
  QVERIFY(writeFile(page, pageBytes));
  QVERIFY(::chmod(QFile::encodeName(page).constData(), 0666) == 0);
  // The fixture user reaches the folder through the test's private ones.
  const QByteArray parent = QFile::encodeName(m_dir->path());
  const QByteArray root = QFile::encodeName(TestEnvironment::root());
  QVERIFY(::chmod(parent.constData(), 0755) == 0 && ::chmod(root.constData(), 0755) == 0);
  const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& text) {
    if (::setgid(fixtureGid) != 0 || ::setuid(fixtureUid) != 0)
      return 2;
    HostDocument doc(std::make_unique<MemoryBuffer>());
    QString error;
    if (!doc.load(page, &error) || !doc.replaceAllText("changed"))
      return 3;
    const bool saved = doc.save(&error);
    text = error.toUtf8();
    return saved ? 1 : 0;
  });
  ::chmod(parent.constData(), 0700);
  ::chmod(root.constData(), 0700);
  QCOMPARE(answer.status, 0);
  const QByteArray& error = answer.output;
  QVERIFY2(error.contains(QFile::encodeName(page)) && error.contains("owner"), error.constData());
  QCOMPARE(readFile(page), pageBytes);
  QCOMPARE(statOf(page).st_uid, uid_t(0));
  QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden) == QStringList{"index.htm"});
}

void TestHost::failedSettingsWriteSaidOnce()
{
  // The settings file lies under a plain file: every write fails.
  const QString blocker = m_dir->filePath("not-a-folder");
  QVERIFY(writeFile(blocker, "x"));
  const QByteArray old = qgetenv("VELMISH_REGISTRY");
  qputenv("VELMISH_REGISTRY", QFile::encodeName(blocker + "/registry.reg"));
  const QString page = writePage();
  const QString later = m_dir->filePath("later.htm");
  HostProcess host;
  host.keepErrors();
  const bool started = host.start({"--document", page, "--save-as", later});
  qputenv("VELMISH_REGISTRY", old);
  QVERIFY(started);
  hostlink::CreateHostEditor();
  // Two more writes of the document folder: a new page saved under a name.
  call("opennewfile");
  QCOMPARE(call("forcesave"), QVariant("true"));
  QVERIFY(QFile::exists(later));
  host.stop();
  const QString errors = host.errors();
  QCOMPARE(errors.count("could not be saved in the settings"), 1);
}

// The host with its window, ready once a tool can reach its automation object.
bool startWindowed(QProcess& host, const QStringList& args)
{
  host.start(HostProcess::program(), args);
  if (!host.waitForStarted(10000))
    return false;
  for (int i = 0; i < 300 && host.state() == QProcess::Running; ++i) {
    try {
      if (hostlink::TandrilRunning()) {
        hostlink::CreateHostEditor();
        return true;
      }
    } catch (const AutomationError&) {
    }
    QTest::qWait(50);
  }
  return false;
}

// Sent SIGTERM, it ends at once and says nothing more on its standard error.
bool endsOnSigterm(QProcess& host)
{
  host.terminate();
  if (host.waitForFinished(10000))
    return host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0;
  host.kill();
  host.waitForFinished(10000);
  return false;
}

void TestHost::sigtermEndsTheWindowedHost_data()
{
  QTest::addColumn<bool>("changed");
  QTest::addColumn<bool>("question"); // forcesave's question is open
  QTest::newRow("changed, a question open") << true << true;
  QTest::newRow("changed, nothing open") << true << false;
  QTest::newRow("unchanged, a question open") << false << true;
}

// A session's end sends SIGTERM: the host ends whatever is open, and a
// changed document is kept in a recovery file of the host's own folder,
// never written over the page, and named at the next start.
void TestHost::sigtermEndsTheWindowedHost()
{
  QFETCH(bool, changed);
  QFETCH(bool, question);
  const QDir recovery(TestEnvironment::root() + "/state/Velmish/tandril-host/recovery");
  QDir(recovery).removeRecursively();
  const QString page = writePage();
  QProcess host;
  QVERIFY(startWindowed(host, {"--document", page, "--log", m_log}));
  if (changed)
    QCOMPARE(call("replacealltext", {"changed"}), QVariant("true"));
  QLocalSocket asking;
  if (question) {
    const QStringList sockets = QDir(platform::runtimeDir())
                                    .entryList({QString("auto-*-%1-*.sock").arg(host.processId())},
                                               QDir::System | QDir::Files);
    QCOMPARE(sockets.size(), 1);
    asking.connectToServer(QDir(platform::runtimeDir()).filePath(sockets.first()));
    QVERIFY(asking.waitForConnected(5000));
    asking.write(
        platform::ipc::encodeFrame({{"id", 1}, {"method", "forcesave"}, {"args", QJsonArray()}}));
    asking.flush();
    // Logged as it arrives, right before its question opens.
    QTRY_VERIFY_WITH_TIMEOUT(readLog(m_log).contains(QJsonArray{"forcesave"}), 30000);
  }
  QVERIFY(endsOnSigterm(host));
  QCOMPARE(readFile(page), pageBytes);
  const QStringList kept = recovery.entryList(QDir::Files);
  if (!changed) {
    QCOMPARE(kept, QStringList());
    return;
  }
  QCOMPARE(kept.size(), 1);
  QVERIFY2(kept.first().startsWith("index-recovered-") && kept.first().endsWith(".htm"),
           qPrintable(kept.first()));
  QCOMPARE(readFile(recovery.filePath(kept.first())), QByteArray("changed"));
  QCOMPARE(int(statOf(recovery.filePath(kept.first())).st_mode & 07777), 0600);

  // The next start names the file, the one after it no more.
  for (const bool named : {true, false}) {
    QProcess next;
    QVERIFY(startWindowed(next, {}));
    QVERIFY(endsOnSigterm(next));
    const QString errors = QString::fromUtf8(next.readAllStandardError());
    QVERIFY2(errors.contains(recovery.filePath(kept.first())) == named, qPrintable(errors));
  }
}

void TestHost::keepsServingWhenOutOfDescriptors()
{
  // The host's two sockets, in this process so that the pause after a failed
  // accept and its end are stepped by hand rather than waited for.
  SteppedClock clock;
  const QString page = writePage();
  HostDocument document(std::make_unique<MemoryBuffer>());
  QVERIFY(document.load(page, nullptr));
  HostService service(document, {});
  QString error;
  QVERIFY2(service.start(&error), qPrintable(error));
  QString window;
  for (const platform::WindowHandle& w : platform::enumWindows())
    if (w.pid == QCoreApplication::applicationPid() && w.title == HostService::windowTitle)
      window = w.socketPath;
  const QDir runtime(platform::runtimeDir());
  const QStringList autos = runtime.entryList(
      {QString("auto-tandril4.plugin-%1-*.sock").arg(QCoreApplication::applicationPid())},
      QDir::System);
  QVERIFY(!window.isEmpty());
  QCOMPARE(autos.size(), 1);
  const QString automation = runtime.filePath(autos.first());

  auto presenceFrame = [] {
    return platform::ipc::encodeFrame(QJsonObject{
        {"type", "send"}, {"msg", qint64(HostService::presenceMessage())}, {"w", 0}, {"l", 0}});
  };
  auto nameFrame = [] {
    return platform::ipc::encodeFrame(
        QJsonObject{{"id", 1}, {"method", "currentdocname"}, {"args", QJsonArray()}});
  };
  const QString name = QFileInfo(page).absoluteFilePath();

  // Both are served before the process runs out (the undefined-behaviour
  // checker, when built in, needs a descriptor of its own the first time it
  // checks a call).
  QLocalSocket before;
  before.connectToServer(window);
  QVERIFY(before.waitForConnected(5000));
  before.write(presenceFrame());
  QCOMPARE(rawpeer::readReply(before).value("result").toInteger(), qint64(1));
  QCOMPARE(platform::AutomationObject::create(hostlink::hostProgId)->call("currentdocname"),
           QVariant(name));
  for (const QString& path : {window, automation}) {
    QLocalSocket bad;
    bad.connectToServer(path);
    QVERIFY(bad.waitForConnected(5000));
    bad.write(QByteArray(4, '\0'));
    QVERIFY(rawpeer::closedWithoutReply(bad));
  }

  // Nothing is open that could be shed to make room.
  before.abort();
  for (int i = 0; i < 1000 && platform::ipc::openConnections() > 0; ++i)
    QCoreApplication::processEvents();
  QCOMPARE(platform::ipc::openConnections(), 0);

  // Two clients whose descriptors exist before the process runs out.
  const int early[2] = {::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0),
                        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  QVERIFY(early[0] >= 0 && early[1] >= 0);
  // Every descriptor the process may open is taken: the host's accepts fail.
  rlimit limit;
  QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlimit saved = limit;
  int highest = 0;
  for (const QString& fd : QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
    highest = std::max(highest, fd.toInt());
  limit.rlim_cur = rlim_t(highest) + 16;
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<int> fillers{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  QVERIFY(fillers.front() >= 0);
  for (int fd; (fd = ::dup(fillers.front())) >= 0;)
    fillers.push_back(fd);
  QCOMPARE(errno, EMFILE);
  const QString paths[2] = {window, automation};
  for (int i = 0; i < 2; ++i) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(paths[i]).constData(), sizeof(addr.sun_path) - 1);
    QCOMPARE(::connect(early[i], reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  }
  // Each listener meets the limit and pauses instead of spinning.
  for (int i = 0; i < 100 && clock.waiting() < 2; ++i)
    QCoreApplication::processEvents();
  QCOMPARE(clock.waiting(), 2);
  for (int fd : fillers)
    ::close(fd);
  QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  // The socket files stay, and the clients that waited in the backlog are
  // served once the pause is over.
  QVERIFY(QFile::exists(window));
  QVERIFY(QFile::exists(automation));
  QCOMPARE(::write(early[0], presenceFrame().constData(), presenceFrame().size()),
           ssize_t(presenceFrame().size()));
  QCOMPARE(::write(early[1], nameFrame().constData(), nameFrame().size()),
           ssize_t(nameFrame().size()));
  clock.advance(platform::ipc::acceptPauseMs);
  QCOMPARE(clock.waiting(), 0);
  QLocalSocket earlyWindow, earlyAutomation;
  QVERIFY(earlyWindow.setSocketDescriptor(early[0]));
  QVERIFY(earlyAutomation.setSocketDescriptor(early[1]));
  QCOMPARE(rawpeer::readReply(earlyWindow).value("result").toInteger(), qint64(1));
  QCOMPARE(rawpeer::readReply(earlyAutomation).value("result").toString(), name);

  // Connections made only after the pause are served too: the listeners
  // listen again, not only drain what waited.
  QLocalSocket later;
  later.connectToServer(window);
  QVERIFY(later.waitForConnected(5000));
  later.write(presenceFrame());
  QCOMPARE(rawpeer::readReply(later).value("result").toInteger(), qint64(1));
  hostlink::CreateHostEditor();
  QCOMPARE(hostlink::HostEditor()->call("currentdocname", 10000), QVariant(name));
}

// Peers that ask for a large changed page and never read its replies: the
// host still ends at SIGTERM, and keeps the page.
void TestHost::sigtermAmongBusyPeers()
{
  const QDir recovery(TestEnvironment::root() + "/state/Velmish/tandril-host/recovery");
  QDir(recovery).removeRecursively();
  QByteArray big = "<html><body>\n";
  while (big.size() < 8 * 1000 * 1000)
    big += "<p>" + QByteArray(90, 'x') + "</p>\n";
  big += "</body></html>\n";
  const QString page = writePage(big);
  QProcess host;
  QVERIFY(startWindowed(host, {"--document", page, "--log", m_log}));
  QCOMPARE(call("setselection", {0, 0}), QVariant("true"));
  QCOMPARE(call("puttextatcursor", {"changed"}), QVariant("true"));
  const QStringList sockets = QDir(platform::runtimeDir())
                                  .entryList({QString("auto-*-%1-*.sock").arg(host.processId())},
                                             QDir::System | QDir::Files);
  QCOMPARE(sockets.size(), 1);
  const QString automation = QDir(platform::runtimeDir()).filePath(sockets.first());
  QByteArray eightCalls;
  for (int i = 1; i <= 8; ++i)
    eightCalls +=
        platform::ipc::encodeFrame({{"id", i}, {"method", "getalltext"}, {"args", QJsonArray()}});
  std::vector<int> peers;
  for (int i = 0; i < 20; ++i) {
    const int fd = rawpeer::connectRaw(automation);
    QVERIFY(fd >= 0);
    peers.push_back(fd);
    QCOMPARE(::send(fd, eightCalls.constData(), size_t(eightCalls.size()), MSG_NOSIGNAL),
             ssize_t(eightCalls.size()));
  }
  // Every peer's first call has arrived.
  QTRY_VERIFY_WITH_TIMEOUT(readLog(m_log).count(QJsonArray{"getalltext"}) >= 20, 30000);
  const bool ended = endsOnSigterm(host);
  for (int fd : peers)
    ::close(fd);
  QVERIFY(ended);
  const QStringList kept = recovery.entryList(QDir::Files);
  QCOMPARE(kept.size(), 1);
  QCOMPARE(readFile(recovery.filePath(kept.first())), "changed" + big);
}

void TestHost::recoveryFallsBackWhenTheHostFolderFails_data()
{
  // The places in the order they are tried; each row blocks those before
  // the one that takes the file.
  QTest::addColumn<int>("taking"); // 0 state, 1 data, 2 runtime, 3 user's runtime, 4 temporary,
                                   // 5 none
  QTest::newRow("kept in the state folder") << 0;
  QTest::newRow("kept in the data folder") << 1;
  QTest::newRow("kept in the runtime folder") << 2;
  QTest::newRow("kept in the user's runtime folder") << 3;
  QTest::newRow("kept in the temporary folder") << 4;
  QTest::newRow("kept nowhere") << 5;
}

// The host's preferred folders cannot take the recovery file: it goes to
// the next place, readable by the user alone, and the next start names it
// wherever it is; where nothing can take it the host says so and ends with
// a failure.
void TestHost::recoveryFallsBackWhenTheHostFolderFails()
{
  QFETCH(int, taking);
  const QString state = m_dir->filePath("state");
  const QString data = m_dir->filePath("data");
  const QString runtime = m_dir->filePath("runtime");
  const QString temp = m_dir->filePath("tmp");
  const QString dataRecovery = data + "/Velmish/tandril-host/recovery";
  // The user's runtime folder is the sockets' own: only its recovery folder
  // is blocked, and taken away again.
  const QString userRecovery =
      qEnvironmentVariable("VELMISH_RUNTIME_DIR") + "/tandril-host-recovery";
  auto removeUserRecovery = [&] {
    if (QFileInfo(userRecovery).isDir())
      QDir(userRecovery).removeRecursively();
    else
      QFile::remove(userRecovery);
  };
  removeUserRecovery();
  const auto cleanUp = qScopeGuard(removeUserRecovery);
  const QStringList folders{state + "/Velmish/tandril-host/recovery", dataRecovery,
                            runtime + "/tandril-host-recovery", userRecovery,
                            temp + QString("/tandril-host-recovery-%1").arg(::geteuid())};
  // A file where a folder would be: no user, root included, makes it.
  QVERIFY(QDir().mkpath(QFileInfo(dataRecovery).absolutePath()));
  const QString roots[] = {state, dataRecovery, runtime, userRecovery, temp};
  for (int i = 0; i < 5; ++i) {
    if (i < taking)
      QVERIFY(writeFile(roots[i], "in the way"));
    else if (i != 1 && i != 3)
      QVERIFY(QDir().mkpath(roots[i]));
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_STATE_HOME", state);
  env.insert("XDG_DATA_HOME", data);
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("TMPDIR", temp);
  const QString page = writePage();
  QProcess host;
  host.setProcessEnvironment(env);
  const bool started = startWindowed(host, {"--document", page});
  if (!started)
    endProcess(host);
  QVERIFY(started);
  QCOMPARE(call("replacealltext", {"changed"}), QVariant("true"));
  host.terminate();
  const bool finished = host.waitForFinished(10000);
  if (!finished)
    endProcess(host);
  QVERIFY(finished);
  const QString errors = QString::fromUtf8(host.readAllStandardError());
  QCOMPARE(readFile(page), pageBytes);
  if (taking == 5) {
    QVERIFY2(host.exitCode() != 0, qPrintable(errors));
    QVERIFY2(errors.contains("could not be kept") && errors.contains(dataRecovery),
             qPrintable(errors));
    return;
  }
  QCOMPARE(host.exitCode(), 0);
  const QDir folder(folders.at(taking));
  const QStringList kept = folder.entryList({"index-recovered-*.htm"}, QDir::Files);
  QCOMPARE(kept.size(), 1);
  const QString file = folder.filePath(kept.first());
  QCOMPARE(readFile(file), QByteArray("changed"));
  QCOMPARE(int(statOf(file).st_mode & 07777), 0600);
  QVERIFY2(errors.contains(file), qPrintable(errors));

  // The next start names the file wherever it was kept, the one after it
  // no more.
  for (const bool named : {true, false}) {
    QProcess next;
    next.setProcessEnvironment(env);
    QVERIFY(startWindowed(next, {}));
    QVERIFY(endsOnSigterm(next));
    const QString said = QString::fromUtf8(next.readAllStandardError());
    QVERIFY2(said.contains(file) == named, qPrintable(said));
  }
}

// The root user's host copying into a user's setgid folder: the copy is
// that user's and takes the folder's group, as a copy the user made would.
void TestHost::rootCopiesIntoASetgidFolder()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to give files to a fixture user");
  const QString page = writePage();
  const QString site = QFileInfo(page).absolutePath();
  constexpr gid_t shared = 100;
  QVERIFY(::chown(QFile::encodeName(site).constData(), fixtureUid, shared) == 0);
  QVERIFY(::chmod(QFile::encodeName(site).constData(), 02775) == 0);
  QVERIFY(handTo(page, 0644));
  QDir().mkpath(m_dir->filePath("src"));
  const QString source = m_dir->filePath("src/pic.gif");
  QVERIFY(writeFile(source, "a picture"));
  QVERIFY(::chmod(QFile::encodeName(source).constData(), 0644) == 0);
  const OpenToOthers open(m_dir->path());
  HostProcess host;
  QVERIFY(host.start({"--document", page}));
  hostlink::CreateHostEditor();
  QCOMPARE(call("copyfiles", {source + ";"}), QVariant("true"));
  const struct stat st = statOf(site + "/pic.gif");
  QCOMPARE(readFile(site + "/pic.gif"), QByteArray("a picture"));
  QCOMPARE(st.st_uid, fixtureUid);
  QCOMPARE(st.st_gid, shared);
  QCOMPARE(int(st.st_mode & 07000), 0);
}

void TestHost::saveThroughALinkByItsOwner_data()
{
  QTest::addColumn<bool>("others"); // the link belongs to another user
  QTest::newRow("the user's own link") << false;
  QTest::newRow("another user's link") << true;
}

// A page opened through a link is saved in the file the link leads to when
// the link is the user's own (or the folder owner's); another user's link
// in the user's folder is refused, naming it, and nothing is written.
void TestHost::saveThroughALinkByItsOwner()
{
  QFETCH(bool, others);
  if (others && ::geteuid() != 0)
    QSKIP("Needs root to give a link to another user");
  const QString real = m_dir->filePath("real.htm");
  QVERIFY(writeFile(real, "old"));
  const QString page = m_dir->filePath("page.htm");
  QVERIFY(QFile::link(real, page));
  if (others)
    QVERIFY(::lchown(QFile::encodeName(page).constData(), fixtureUid, fixtureGid) == 0);
  HostDocument doc(std::make_unique<MemoryBuffer>());
  QString error;
  QVERIFY2(doc.load(page, &error), qPrintable(error));
  QVERIFY(doc.replaceAllText("new"));
  QCOMPARE(doc.save(&error), !others);
  QCOMPARE(readFile(real), others ? QByteArray("old") : QByteArray("new"));
  QVERIFY(QFileInfo(page).isSymLink());
  if (others)
    QVERIFY2(error.contains(page) || error.contains("link"), qPrintable(error));
}

// A save cut short leaves the writer's temporary file beside the page: the
// next open of a page in that folder sweeps this user's leftovers of
// processes that are gone, and nothing else.
void TestHost::leftoversOfAWriteCutShortAreSwept()
{
  const QString page = writePage();
  const QString site = QFileInfo(page).absolutePath();
  const qint64 gone = [] {
    QProcess p;
    p.start("true");
    p.waitForFinished(10000);
    return p.processId() > 0 ? p.processId() : qint64(999999);
  }();
  const QStringList swept{QString(".new-%1-1.tmp").arg(gone)};
  const QStringList kept{QString(".new-%1-1.tmp").arg(QCoreApplication::applicationPid()),
                         QString(".new-0%1-1.tmp").arg(gone),
                         QString(".new-%1-1.tmp.bak").arg(gone), "index.htm"};
  for (const QString& name : swept + kept)
    QVERIFY(name == "index.htm" || writeFile(site + "/" + name, "left"));
  HostDocument doc(std::make_unique<MemoryBuffer>());
  QVERIFY(doc.load(page, nullptr));
  QStringList left = QDir(site).entryList(QDir::Files | QDir::Hidden);
  QStringList expected = kept;
  left.sort();
  expected.sort();
  QCOMPARE(left, expected);
}

void TestHost::oneHostPerUser_data()
{
  QTest::addColumn<bool>("together");        // else the second starts once the first answers
  QTest::addColumn<QString>("otherRuntime"); // the second's XDG_RUNTIME_DIR ("-": unset)
  QTest::newRow("two started together") << true << QString();
  QTest::newRow("a second start with another XDG_RUNTIME_DIR") << false << "other";
  QTest::newRow("a second start without XDG_RUNTIME_DIR") << false << "-";
  QTest::newRow("started together, environments apart") << true << "other";
}

// Two windows editing one page is what two hosts would make: a second start
// finds the first, whatever its environment, asks it to come forward and
// ends; so do two started at once.
void TestHost::oneHostPerUser()
{
  QFETCH(bool, together);
  QFETCH(QString, otherRuntime);
  const QString page = writePage();
  QProcess first;
  QProcess second;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_RUNTIME_DIR", m_dir->filePath("session"));
  first.setProcessEnvironment(env);
  if (otherRuntime == "-")
    env.remove("XDG_RUNTIME_DIR");
  else if (!otherRuntime.isEmpty())
    env.insert("XDG_RUNTIME_DIR", m_dir->filePath(otherRuntime));
  second.setProcessEnvironment(env);
  auto ending = qScopeGuard([&] {
    endProcess(first);
    endProcess(second);
  });
  if (together) {
    first.start(HostProcess::program(), {"--document", page});
    second.start(HostProcess::program(), {"--document", page});
  } else {
    QVERIFY(startWindowed(first, {"--document", page}));
    // The running host holds its lock for itself alone: not even shared
    // with another.
    const int lock = ::open(QFile::encodeName(platform::runtimeDir() + "/host.lock").constData(),
                            O_RDONLY | O_CLOEXEC);
    QVERIFY(lock >= 0);
    const bool shared = ::flock(lock, LOCK_SH | LOCK_NB) == 0;
    ::close(lock);
    QVERIFY(!shared);
    second.start(HostProcess::program(), {"--document", page});
  }
  // One of them ends by itself, having found the other.
  QTRY_VERIFY_WITH_TIMEOUT(
      first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 60000);
  QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
  QProcess& running = &ended == &first ? second : first;
  if (!together)
    QCOMPARE(&ended, &second);
  QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
  QCOMPARE(ended.exitCode(), 0);
  QVERIFY(ended.readAllStandardOutput().contains("already runs"));
  QCOMPARE(running.state(), QProcess::Running);
  // The one left answers, and is the only host window.
  QTRY_VERIFY_WITH_TIMEOUT(hostlink::TandrilRunning(), 30000);
  int hosts = 0;
  for (const platform::WindowHandle& w : platform::enumWindows())
    hosts += w.title == HostService::windowTitle ? 1 : 0;
  QCOMPARE(hosts, 1);
}

void TestHost::lockThatCannotBeHadIsNamed_data()
{
  QTest::addColumn<QString>("kind");  // what stands at the lock's name
  QTest::addColumn<QString>("cause"); // as the host words it
  QTest::newRow("a folder") << "folder"
                            << "it is a folder";
  QTest::newRow("the user's own link to a file") << "link"
                                                 << "it is a link, which is not followed";
  QTest::newRow("a named pipe") << "fifo"
                                << "it is not a regular file";
}

// Something at the lock's name that no host holds and no waiting frees: the
// start ends with a message naming the lock file and why, not with "another
// host runs" after waiting for one that is not there.
void TestHost::lockThatCannotBeHadIsNamed()
{
  QFETCH(QString, kind);
  QFETCH(QString, cause);
  const QString lock = platform::runtimeDir() + "/host.lock";
  QFile::remove(lock);
  const auto removed = qScopeGuard([&] {
    QFile::remove(lock);
    QDir().rmdir(lock);
  });
  if (kind == "folder") {
    QVERIFY(QDir().mkdir(lock));
  } else if (kind == "link") {
    QVERIFY(QFile(m_dir->filePath("target")).open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(m_dir->filePath("target"), lock));
  } else {
    QVERIFY(::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0);
  }
  QProcess host;
  host.start(HostProcess::program(), {"--document", writePage()});
  const auto ended = qScopeGuard([&] { endProcess(host); });
  QVERIFY(host.waitForFinished(60000));
  QCOMPARE(host.exitCode(), 1);
  const QString error = QString::fromLocal8Bit(host.readAllStandardError());
  QVERIFY2(error.contains(QStringLiteral("The lock file %1 cannot be held: %2.").arg(lock, cause)),
           qPrintable(error));
}

VELMISH_TEST_MAIN(TestHost)
#include "tst_host.moc"
