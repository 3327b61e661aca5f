// The text of a changed page kept when the host is ended, and named at the
// next start: whatever the page's name, wherever it was kept, from another
// environment too.
#include "PageFiles.h"
#include "TestEnvironment.h"

#include "HostWindow.h"
#include "Recovery.h"

#include "platform/filecore/FileCore.h"

#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t otherUid = 65534;

mode_t modeOf(const QString& path)
{
  struct stat st {};
  ::lstat(QFile::encodeName(path).constData(), &st);
  return st.st_mode & 07777;
}

// Sets an environment variable for one test and puts it back.
class EnvOverride {
public:
  EnvOverride(const char* name, const QString& value)
      : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
  {
    set(value);
  }
  ~EnvOverride()
  {
    if (m_wasSet)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  // A null value unsets it.
  void set(const QString& value)
  {
    if (value.isNull())
      qunsetenv(m_name);
    else
      qputenv(m_name, QFile::encodeName(value));
  }

private:
  const char* m_name;
  QByteArray m_old;
  bool m_wasSet;
};

} // namespace

class TestHostRecovery : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void anyPageNameIsKeptAndNamed_data();
  void anyPageNameIsKeptAndNamed();
  void namedFromAnotherEnvironment_data();
  void namedFromAnotherEnvironment();
  void placesStayInTheirRoots();
  void secondRecoveryInTheSameSecond();
  void foldersTakenOrPassedOver_data();
  void foldersTakenOrPassedOver();
  void failuresToldAsSentences();
  void keptFilesListedNewestFirst();
  void rootWithTheUsersHomeKeepsAsTheUser();
  void folderSwappedRightAfterItIsMade();

private:
  QString path(const QString& name) const { return m_dir->filePath(name); }
  QString stateFolder() const { return path("state/Velmish/tandril-host/recovery"); }
  QString appFolder() const { return path("data/Velmish/tandril-host"); }
  // The user's runtime folder, as "/run/user/<uid>" is.
  QString userRuntime() const { return path("run/user"); }
  // The state and data places blocked by files where their folders would be.
  void blockOwnPlaces();

  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<EnvOverride> m_state;
  std::unique_ptr<EnvOverride> m_runtime;
  std::unique_ptr<EnvOverride> m_temp;
};

void TestHostRecovery::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  QVERIFY(QDir().mkpath(path("tmp")));
  QVERIFY(QDir().mkpath(appFolder()));
  m_state = std::make_unique<EnvOverride>("XDG_STATE_HOME", path("state"));
  // A runtime folder of the test's own unless a test unsets it.
  QVERIFY(QDir().mkpath(path("session")));
  QVERIFY(::chmod(QFile::encodeName(path("session")).constData(), 0700) == 0);
  m_runtime = std::make_unique<EnvOverride>("XDG_RUNTIME_DIR", path("session"));
  m_temp = std::make_unique<EnvOverride>("TMPDIR", path("tmp"));
}

void TestHostRecovery::cleanup()
{
  m_temp.reset();
  m_runtime.reset();
  m_state.reset();
  // A folder left read-only or given away is taken back, so it goes.
  if (::geteuid() == 0)
    ::chown(QFile::encodeName(stateFolder()).constData(), 0, 0);
  ::chmod(QFile::encodeName(stateFolder()).constData(), 0700);
  m_dir.reset();
}

void TestHostRecovery::blockOwnPlaces()
{
  QVERIFY(writeFile(path("state"), "in the way"));
  QVERIFY(writeFile(appFolder() + "/recovery", "in the way"));
}

void TestHostRecovery::anyPageNameIsKeptAndNamed_data()
{
  QTest::addColumn<QString>("name"); // of the page; empty: never saved
  QTest::addColumn<QString>("startsWith");
  QTest::newRow("never saved") << ""
                               << "Untitled-recovered-";
  QTest::newRow("a plain name") << "index.htm"
                                << "index-recovered-";
  QTest::newRow("255 bytes") << QString(251, 'a') + ".htm"
                             << "aaaa";
  QTest::newRow("255 bytes of two-byte characters")
      << QString(125, QChar(0xE9)) + "x.htm" << QString(4, QChar(0xE9));
  QTest::newRow("a long suffix") << "page." + QString(250, 's') << "page-recovered-";
  QTest::newRow("hidden") << ".hidden.htm"
                          << "hidden-recovered-";
  QTest::newRow("a line break") << "two\nlines.htm"
                                << "two_lines-recovered-";
}

// The recovery file's name is shortened and made plain as needed, never
// refused; the next start names it once.
void TestHostRecovery::anyPageNameIsKeptAndNamed()
{
  QFETCH(QString, name);
  QFETCH(QString, startsWith);
  const QString page = name.isEmpty() ? QString() : path("site/") + name;
  const QByteArray text = "changed \xc3\xa9";
  QString error;
  const QString kept = recovery::keep(appFolder(), page, text, &error, userRuntime());
  QVERIFY2(!kept.isEmpty(), qPrintable(error));
  QCOMPARE(QFileInfo(kept).absolutePath(), stateFolder());
  const QString keptName = QFileInfo(kept).fileName();
  QVERIFY2(keptName.startsWith(startsWith), qPrintable(keptName));
  QVERIFY(QFile::encodeName(keptName).size() <= NAME_MAX);
  QCOMPARE(readFile(kept), text);
  QCOMPARE(int(modeOf(kept)), 0600);

  QCOMPARE(recovery::takeKept(appFolder(), userRuntime()), QStringList{kept});
  QCOMPARE(recovery::takeKept(appFolder(), userRuntime()), QStringList());
}

void TestHostRecovery::namedFromAnotherEnvironment_data()
{
  QTest::addColumn<QString>("keptUnder"); // XDG_RUNTIME_DIR at the end
  QTest::addColumn<QString>("nextUnder"); // at the next start; null: unset
  QTest::newRow("kept in the session's folder, next start without the variable")
      << "session" << QString();
  QTest::newRow("kept in the session's folder, next start with another") << "session"
                                                                         << "elsewhere";
  QTest::newRow("kept without the variable, next start in the session") << QString() << "session";
}

// Where the user's own places cannot take the file, it goes to a runtime
// folder; a start from another environment (sudo, another session) looks in
// the user's runtime folder by uid as well, and names it.
void TestHostRecovery::namedFromAnotherEnvironment()
{
  QFETCH(QString, keptUnder);
  QFETCH(QString, nextUnder);
  blockOwnPlaces();
  QVERIFY(QDir().mkpath(userRuntime()));
  QVERIFY(QDir().mkpath(path("elsewhere")));
  // The session's variable names the user's runtime folder by uid.
  auto runtimeOf = [&](const QString& under) {
    return under.isNull() ? QString() : under == "session" ? userRuntime() : path(under);
  };
  m_runtime->set(runtimeOf(keptUnder));
  QString error;
  const QString kept =
      recovery::keep(appFolder(), path("site/index.htm"), "changed", &error, userRuntime());
  QCOMPARE(QFileInfo(kept).absolutePath(), userRuntime() + "/tandril-host-recovery");

  m_runtime->set(runtimeOf(nextUnder));
  QCOMPARE(recovery::takeKept(appFolder(), userRuntime()), QStringList{kept});
}

// An unset runtime variable gives no place: never a folder made at "/".
void TestHostRecovery::placesStayInTheirRoots()
{
  QVERIFY(QDir().mkpath(userRuntime()));
  for (const QString& runtime : {QString(), QString(""), path("session")}) {
    m_runtime->set(runtime);
    const QStringList places = recovery::places(appFolder(), userRuntime());
    for (const QString& place : places)
      QVERIFY2(place.startsWith(m_dir->path() + "/"), qPrintable(place));
    QCOMPARE(places.contains(userRuntime() + "/tandril-host-recovery"), true);
  }
}

// Two ends in the same second: the second file takes a name of its own.
void TestHostRecovery::secondRecoveryInTheSameSecond()
{
  const QDateTime at(QDate(2026, 5, 1), QTime(12, 0, 0));
  QString error;
  const QString page = path("site/index.htm");
  const QString first = recovery::keep(appFolder(), page, "first", &error, userRuntime(), at);
  const QString second = recovery::keep(appFolder(), page, "second", &error, userRuntime(), at);
  QVERIFY(!first.isEmpty() && !second.isEmpty());
  QVERIFY(first != second);
  QCOMPARE(readFile(first), QByteArray("first"));
  QCOMPARE(readFile(second), QByteArray("second"));
  QCOMPARE(QFileInfo(second).fileName(), "index-recovered-20260501-120000-2.htm");
}

void TestHostRecovery::foldersTakenOrPassedOver_data()
{
  QTest::addColumn<QString>("kind");
  QTest::addColumn<bool>("taken");
  QTest::addColumn<int>("modeAfter"); // of the state folder; 0: not looked at
  QTest::newRow("the user's own, open to others, is narrowed") << "0755" << true << 0700;
  QTest::newRow("the user's own, read-only, is left as set") << "0555" << false << 0555;
  QTest::newRow("another user's") << "other" << false << 0;
  QTest::newRow("a link to the user's folder") << "link" << false << 0;
}

// The state folder as the user or someone else left it: used only when it
// is the user's own, writable folder, narrowed to the user; else passed over
// for the next place and left as it is.
void TestHostRecovery::foldersTakenOrPassedOver()
{
  QFETCH(QString, kind);
  QFETCH(bool, taken);
  QFETCH(int, modeAfter);
  const QString folder = stateFolder();
  QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
  if (kind == "link") {
    QVERIFY(QDir().mkpath(path("target")));
    QVERIFY(QFile::link(path("target"), folder));
  } else {
    QVERIFY(QDir().mkpath(folder));
  }
  if (kind == "0755")
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
  if (kind == "0555")
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
  if (kind == "other") {
    if (::geteuid() != 0)
      QSKIP("Needs root to give a folder to another user");
    QVERIFY(::chown(QFile::encodeName(folder).constData(), otherUid, otherUid) == 0);
  }
  QString error;
  const QString kept =
      recovery::keep(appFolder(), path("site/index.htm"), "changed", &error, userRuntime());
  QVERIFY(!kept.isEmpty());
  QCOMPARE(QFileInfo(kept).absolutePath() == folder, taken);
  if (!taken) {
    QCOMPARE(QFileInfo(kept).absolutePath(), appFolder() + "/recovery");
    QVERIFY2(error.contains(folder), qPrintable(error));
    QCOMPARE(QDir(kind == "link" ? path("target") : folder)
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList());
  }
  if (modeAfter)
    QCOMPARE(int(modeOf(folder)), modeAfter);
  if (kind == "other")
    QCOMPARE(QFileInfo(folder).ownerId(), otherUid);
}

// Each place passed over is told of in a sentence of its own; a link at a
// place is named as a link, with where it leads.
void TestHostRecovery::failuresToldAsSentences()
{
  QVERIFY(QDir().mkpath(QFileInfo(stateFolder()).absolutePath()));
  QVERIFY(QDir().mkpath(path("target")));
  QVERIFY(QFile::link(path("target"), stateFolder()));
  QVERIFY(writeFile(appFolder() + "/recovery", "in the way"));
  QString error;
  const QString kept =
      recovery::keep(appFolder(), path("site/index.htm"), "changed", &error, userRuntime());
  QCOMPARE(QFileInfo(kept).absolutePath(), path("session/tandril-host-recovery"));
  QCOMPARE(error, QString("The folder %1 cannot be used: it is a symbolic link that leads to %2; "
                          "nothing is written through it. The folder %3 cannot be used: it is "
                          "not a folder.")
                      .arg(stateFolder(), path("target"), appFolder() + "/recovery"));
  QCOMPARE(QDir(path("target")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
           QStringList());
}

// Every kept file is named, newest first, in a list of the window's that
// the next notice does not replace.
void TestHostRecovery::keptFilesListedNewestFirst()
{
  QString error;
  QStringList kept;
  for (const char* name : {"a.htm", "b.htm", "c.htm"})
    kept << recovery::keep(appFolder(), path(QString("site/") + name), "changed", &error,
                           userRuntime());
  // Written in this order, but ended at these times: b newest, a oldest.
  const qint64 times[] = {1000000000, 1000000200, 1000000100};
  for (int i = 0; i < 3; ++i) {
    const struct timespec t[2] = {{times[i], 0}, {times[i], 0}};
    QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(kept[i]).constData(), t, 0) == 0);
  }
  const QStringList named = recovery::takeKept(appFolder(), userRuntime());
  QCOMPARE(named, (QStringList{kept[1], kept[2], kept[0]}));

  HostWindow window;
  window.showKept(named);
  auto* box = window.findChild<QDialog*>("keptDocuments");
  QVERIFY(box);
  QVERIFY(box->isVisible());
  QVERIFY(!box->isModal());
  auto* list = box->findChild<QListWidget*>();
  QVERIFY(list);
  QCOMPARE(list->count(), 3);
  for (int i = 0; i < 3; ++i)
    QVERIFY2(list->item(i)->text().endsWith(named[i]), qPrintable(list->item(i)->text()));
}

// A root host started with the user's HOME makes the state folders in it
// as the user, so the user's own host keeps its text there later; the next
// start names what was kept.
void TestHostRecovery::rootWithTheUsersHomeKeepsAsTheUser()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to act in a fixture user's home");
  const QString home = path("home");
  QVERIFY(QDir().mkpath(home));
  QVERIFY(::chmod(QFile::encodeName(home).constData(), 0755) == 0);
  QVERIFY(::chown(QFile::encodeName(home).constData(), otherUid, otherUid) == 0);
  m_state->set(home + "/.local/state");
  QString error;
  const QString kept =
      recovery::keep(appFolder(), path("site/index.htm"), "changed", &error, userRuntime());
  const QString folder = home + "/.local/state/Velmish/tandril-host/recovery";
  QCOMPARE(QFileInfo(kept).absolutePath(), folder);
  for (const QString& made :
       {home + "/.local", home + "/.local/state", folder, kept, folder + "/.kept-since-last-start"})
    QVERIFY2(QFileInfo(made).ownerId() == otherUid, qPrintable(made));
  QCOMPARE(int(modeOf(folder)), 0700);
  QCOMPARE(recovery::takeKept(appFolder(), userRuntime()), QStringList{kept});
  QVERIFY(!QFileInfo::exists(folder + "/.kept-since-last-start"));
}

// The recovery folder swapped for a link right after it is made: the
// folder held is judged, not its name; nothing goes through the link.
void TestHostRecovery::folderSwappedRightAfterItIsMade()
{
  const QString folder = stateFolder();
  QVERIFY(QDir().mkpath(path("target")));
  int swapped = 0;
  filecore::stepHook() = [&](filecore::Step step, int, const std::string& name) {
    if (step != filecore::Step::FolderMade || name != "recovery" || swapped++)
      return;
    QDir().rename(folder, path("moved"));
    QFile::link(path("target"), folder);
  };
  const auto unhook = qScopeGuard([] { filecore::stepHook() = nullptr; });
  QString error;
  const QString kept =
      recovery::keep(appFolder(), path("site/index.htm"), "changed", &error, userRuntime());
  QCOMPARE(swapped, 2);
  QCOMPARE(QFileInfo(kept).absolutePath(), appFolder() + "/recovery");
  QVERIFY2(error.contains(folder), qPrintable(error));
  QCOMPARE(QDir(path("target")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
           QStringList());
}

VELMISH_TEST_MAIN(TestHostRecovery)
#include "tst_hostrecovery.moc"
