// The applet's class files as the program carries them, and the applet
// runner's place in the host's browser list.
#include "TestEnvironment.h"

#include "applet/AppletResources.h"
#include "applet/JavaRuntime.h"
#include "host/Browsers.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestApplet : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();
  void classFilesAreTheCompiledOnes_data();
  void classFilesAreTheCompiledOnes();
  void desktopRuntimeNeedsTheToolkitLibrary();
  void runnerLeftOutWithoutDesktopRuntime();
  void runnerJoinsNewAndOldLists();

private:
  // A Java home with bin/java and, when asked, lib/libawt_xawt.so.
  QString fakeJavaHome(bool withToolkit);
  void saveList(const QList<Browser>& list);

  // A new temporary directory for each test, made in init, so fake Java homes from one test never
  // reach the next.
  std::unique_ptr<QTemporaryDir> m_dir;
  // The JAVA_HOME found before the test, put back in cleanup; an empty value there is treated as
  // unset, so a variable that was set but empty ends up unset.
  QByteArray m_savedJavaHome;
};

void TestApplet::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  m_savedJavaHome = qgetenv("JAVA_HOME");
  // Each test starts with no stored browser list, and cleanup removes it again, so lists written
  // by one test are never loaded by another.
  platform::SettingsStore::user().deleteKey(Browsers::settingsKey);
}

void TestApplet::cleanup()
{
  if (m_savedJavaHome.isEmpty())
    qunsetenv("JAVA_HOME");
  else
    qputenv("JAVA_HOME", m_savedJavaHome);
  platform::SettingsStore::user().deleteKey(Browsers::settingsKey);
}

QString TestApplet::fakeJavaHome(bool withToolkit)
{
  // The name depends only on the flag, so both homes can exist side by side, and a second call
  // with the same flag returns the same path.
  const QString home = m_dir->filePath(withToolkit ? "desktop-jre" : "headless-jre");
  QDir().mkpath(home + "/bin");
  QDir().mkpath(home + "/lib");
  QFile java(home + "/bin/java");
  java.open(QIODevice::WriteOnly);
  java.write("#!/bin/sh\nexit 0\n");
  java.close();
  java.setPermissions(java.permissions() | QFileDevice::ExeOwner);
  // The headless library is written in both homes, so the only difference between them is the
  // toolkit library.
  QFile headless(home + "/lib/libawt_headless.so");
  headless.open(QIODevice::WriteOnly);
  if (withToolkit) {
    QFile toolkit(home + "/lib/libawt_xawt.so");
    toolkit.open(QIODevice::WriteOnly);
  }
  return home;
}

void TestApplet::saveList(const QList<Browser>& list)
{
  auto& store = platform::SettingsStore::user();
  for (const Browser& b : list) {
    // Each browser gets a subkey named by its id, e.g. id "2" becomes settingsKey\2, which is the
    // key read back when the stored runner entry is checked.
    const QString key = Browsers::settingsKey + '\\' + b.id;
    store.writeString(key, "Caption", b.caption);
    store.writeString(key, "Program", b.program);
  }
}

void TestApplet::classFilesAreTheCompiledOnes_data()
{
  QTest::addColumn<QString>("resName");
  QTest::addColumn<QString>("file");
  QTest::newRow("vexanim") << "vexanim"
                           << "vexanim.class";
  QTest::newRow("wraplabel") << "WRAPLABEL"
                             << "WrappingLabel.class";
}

void TestApplet::classFilesAreTheCompiledOnes()
{
  QFETCH(QString, resName);
  QFETCH(QString, file);
  const QByteArray bytes = applet::classFileBytes(resName.toLatin1().constData());
  QFile compiled(QStringLiteral(VELMISH_APPLET_CLASSES) + '/' + file);
  QVERIFY(compiled.open(QIODevice::ReadOnly));
  QCOMPARE(bytes, compiled.readAll());
  // A class file for Java 8 (major version 52), so old runtimes load it too.
  QVERIFY(bytes.startsWith(QByteArray::fromHex("CAFEBABE")));
  // Bytes 6 and 7 hold the major version, high byte first: 0x00, 0x34 gives 0 * 256 + 52 = 52.
  QCOMPARE(int(quint8(bytes.at(6))) * 256 + int(quint8(bytes.at(7))), 52);
}

void TestApplet::desktopRuntimeNeedsTheToolkitLibrary()
{
  // Checks the test on a path given directly, then again through JAVA_HOME below.
  QVERIFY(!javaruntime::isDesktopJavaHome(fakeJavaHome(false).toStdString()));
  QVERIFY(javaruntime::isDesktopJavaHome(fakeJavaHome(true).toStdString()));
  qputenv("JAVA_HOME", fakeJavaHome(false).toLocal8Bit());
  QVERIFY(!javaruntime::desktopJavaHome());
  qputenv("JAVA_HOME", fakeJavaHome(true).toLocal8Bit());
  // The second fakeJavaHome(true) call reuses the same directory, so the paths compare equal.
  QCOMPARE(QString::fromStdString(javaruntime::desktopJavaHome()->string()), fakeJavaHome(true));
}

void TestApplet::runnerLeftOutWithoutDesktopRuntime()
{
  // Only the headless home is reachable, so the runner must be unavailable.
  qputenv("JAVA_HOME", fakeJavaHome(false).toLocal8Bit());
  QVERIFY(!Browsers::appletRunnerAvailable());
  for (const Browser& b : Browsers::defaults())
    QVERIFY(b.program != Browsers::appletRunnerProgram);
  // A list that holds the runner keeps it stored but does not offer it.
  saveList({{"1", "Default browser", "xdg-open"}, {"2", "Applet runner", "appletrunner"}});
  const QList<Browser> list = Browsers::load();
  // Only the "Default browser" entry is loaded; the runner's entry under id 2 stays in the store.
  QCOMPARE(list.size(), 1);
  QVERIFY(!Browsers::listText(list).contains("Applet runner"));
  QCOMPARE(platform::SettingsStore::user()
               .readString(Browsers::settingsKey + "\\2", "Program")
               .value_or(QString()),
           QString("appletrunner"));
}

void TestApplet::runnerJoinsNewAndOldLists()
{
  qputenv("JAVA_HOME", fakeJavaHome(true).toLocal8Bit());
  QVERIFY2(Browsers::appletRunnerAvailable(), "the runner and its jar are built beside the host");

  // A fresh list ends with the runner, under a caption the list can carry.
  const QList<Browser> fresh = Browsers::load();
  QCOMPARE(fresh.last().caption, Browsers::appletRunnerCaption);
  // The list text writes each entry as caption=id followed by QChar(30), so either character
  // inside a caption would split an entry wrongly.
  QVERIFY(!Browsers::appletRunnerCaption.contains('='));
  QVERIFY(!Browsers::appletRunnerCaption.contains(QChar(30)));
  QVERIFY(Browsers::listText(fresh).endsWith("Applet runner=" + fresh.last().id + QChar(30)));

  // A list saved before the runner existed gains it once, after its highest id.
  platform::SettingsStore::user().deleteKey(Browsers::settingsKey);
  // With ids 1 and 7, the runner must get 8, one past the highest id, not 3, one past the count.
  saveList({{"1", "Default browser", "xdg-open"}, {"7", "My browser", "mybrowser"}});
  const QList<Browser> old = Browsers::load();
  QCOMPARE(old.size(), 3);
  QCOMPARE(old.at(2).id, QString("8"));
  QCOMPARE(old.at(2).program, Browsers::appletRunnerProgram);
  // A second load still gives three entries, so the runner is not added again.
  QCOMPARE(Browsers::load().size(), 3);
  QCOMPARE(Browsers::listText(Browsers::load()), QString("Default browser=1") + QChar(30) +
                                                     "My browser=7" + QChar(30) +
                                                     "Applet runner=8" + QChar(30));
}

VELMISH_TEST_MAIN(TestApplet)
#include "AppletTest.moc"
