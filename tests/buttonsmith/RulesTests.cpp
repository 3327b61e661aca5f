// The editor's rules that need no window.
#include "TestButtonsmith.h"

#include "buttonsmith/EditorRules.h"
#include "buttonsmith/WorkFolder.h"
#include "imagelib/DLL96V1.h"
#include "imagelib/SaveTarget.h"
#include "imagelib/outside/ilerrors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace buttonsmith;

// QtTest calls this once before any test function, so every later test, the loading ones included,
// reads pictures under this override.
void TestButtonsmith::initTestCase()
{
  // Pictures are read at full colour whatever screen the tests run on.
  SetScreenDepthOverride(24);
}

void TestButtonsmith::loadLimits_data()
{
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("allowed");
  // The rows pin both limits: 800 by 600 is the largest allowed, one more on either side is
  // refused, and a zero side is refused even when the other side fits.
  QTest::newRow("largest") << 800 << 600 << true;
  QTest::newRow("one too wide") << 801 << 600 << false;
  QTest::newRow("one too high") << 800 << 601 << false;
  QTest::newRow("tall and narrow") << 10 << 600 << true;
  QTest::newRow("no width") << 0 << 100 << false;
  QTest::newRow("no height") << 100 << 0 << false;
  QTest::newRow("one pixel") << 1 << 1 << true;
}

void TestButtonsmith::loadLimits()
{
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(bool, allowed);
  QCOMPARE(LoadSizeAllowed(width, height), allowed);
}

void TestButtonsmith::saveExtension_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("extension");
  QTest::addColumn<QString>("saved");
  QTest::addColumn<QString>("namePart");
  QTest::newRow("drive path") << "C:\\Web\\button.png"
                              << ".jpg"
                              << "C:\\Web\\button.jpg"
                              << "button.png";
  QTest::newRow("posix path") << "/home/a/button.jpg"
                              << ".gif"
                              << "/home/a/button.gif"
                              << "button.jpg";
  QTest::newRow("no extension") << "/home/a/button"
                                << ".jpg"
                                << "/home/a/button.jpg"
                                << "button";
  // A dot in a folder name starts no extension, so the new one is appended: /home/a.b/button gives
  // /home/a.b/button.jpg, and the same holds after a backslash.
  QTest::newRow("dot in the folder only") << "/home/a.b/button"
                                          << ".jpg"
                                          << "/home/a.b/button.jpg"
                                          << "button";
  QTest::newRow("dot in a drive folder") << "C:\\Web.d\\button"
                                         << ".gif"
                                         << "C:\\Web.d\\button.gif"
                                         << "button";
  // Only the last dot is replaced, so a.tar.gz becomes a.tar.jpg, while NamePart keeps the whole
  // file name with its extension.
  QTest::newRow("last dot counts") << "/x/a.tar.gz"
                                   << ".jpg"
                                   << "/x/a.tar.jpg"
                                   << "a.tar.gz";
  // A name with no separator at all is its own name part.
  QTest::newRow("bare name") << "button.bmp"
                             << ".jpg"
                             << "button.jpg"
                             << "button.bmp";
}

void TestButtonsmith::saveExtension()
{
  QFETCH(QString, name);
  QFETCH(QString, extension);
  QFETCH(QString, saved);
  QFETCH(QString, namePart);
  QCOMPARE(ReplaceExtension(name, extension), saved);
  QCOMPARE(NamePart(name), namePart);
}

void TestButtonsmith::compressedSizeText_data()
{
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("text");
  // Bytes are shown up to 9999; from 10000 the size is in kilobytes of 1024, truncated: 10000 /
  // 1024 is about 9.77 and shows as 9 Kb, while 10240 is exactly 10 Kb.
  QTest::newRow("small") << qint64(4321) << "4321 bytes";
  QTest::newRow("largest in bytes") << qint64(9999) << "9999 bytes";
  QTest::newRow("first in Kb") << qint64(10000) << "9 Kb";
  QTest::newRow("ten Kb") << qint64(10240) << "10 Kb";
  QTest::newRow("empty") << qint64(0) << "0 bytes";
}

void TestButtonsmith::compressedSizeText()
{
  QFETCH(qint64, bytes);
  QFETCH(QString, text);
  QCOMPARE(CompressedSizeText(bytes), text);
}

void TestButtonsmith::handleZones_data()
{
  // A frame 100 wide and 50 high.
  QTest::addColumn<int>("x");
  QTest::addColumn<int>("y");
  QTest::addColumn<QString>("zone");
  QTest::addColumn<int>("cursor");
  // The rows follow one rule on the 100 by 50 frame: a point within 11 of an edge (measured as 100
  // - x or 50 - y for the far edges) takes the nearer edge's zone, and a tie gives the corner. For
  // example, (6,5) is 5 from the top and 6 from the left, so N, and (88,20) is 12 from the right,
  // so NONE.
  QTest::newRow("top-left corner") << 5 << 5 << "NW" << int(Qt::SizeFDiagCursor);
  QTest::newRow("just right of it") << 6 << 5 << "N" << int(Qt::SizeVerCursor);
  QTest::newRow("just below it") << 5 << 6 << "W" << int(Qt::SizeHorCursor);
  QTest::newRow("bottom-right reaches 11 in") << 89 << 39 << "SE" << int(Qt::SizeFDiagCursor);
  QTest::newRow("bottom-left") << 11 << 39 << "SW" << int(Qt::SizeBDiagCursor);
  QTest::newRow("past bottom-left") << 12 << 39 << "S" << int(Qt::SizeVerCursor);
  QTest::newRow("top-right") << 89 << 11 << "NE" << int(Qt::SizeBDiagCursor);
  QTest::newRow("right edge") << 89 << 12 << "E" << int(Qt::SizeHorCursor);
  QTest::newRow("inside by the right edge") << 88 << 20 << "NONE" << int(Qt::SizeAllCursor);
  QTest::newRow("inside by the bottom") << 50 << 38 << "NONE" << int(Qt::SizeAllCursor);
  QTest::newRow("middle") << 50 << 25 << "NONE" << int(Qt::SizeAllCursor);
}

void TestButtonsmith::handleZones()
{
  QFETCH(int, x);
  QFETCH(int, y);
  QFETCH(QString, zone);
  QFETCH(int, cursor);
  const HandleZone hit = HandleZoneAt(x, y, 100, 50);
  QCOMPARE(hit.zone, zone);
  QCOMPARE(int(hit.cursor), cursor);
}

void TestButtonsmith::fontFamilies_data()
{
  QTest::addColumn<QStringList>("families");
  QTest::addColumn<QStringList>("listed");
  // A trailing bracketed foundry is dropped and equal families fold, so both C059 entries list
  // once as C059.
  QTest::newRow("foundries folded into one family")
      << QStringList{"C059 [UKWN]", "C059 [urw]", "Arial", "DejaVu Sans"}
      << QStringList{"Arial", "C059", "DejaVu Sans"};
  // Sorting ignores case, but names differing only in case stay separate: beta [x] becomes beta
  // and is listed after Beta.
  QTest::newRow("sorted without regard to case") << QStringList{"zeta", "Alpha", "beta [x]", "Beta"}
                                                 << QStringList{"Alpha", "Beta", "beta", "zeta"};
  // Only a bracket part at the end is dropped; A [b] c keeps its brackets.
  QTest::newRow("brackets inside a name stay") << QStringList{"A [b] c"} << QStringList{"A [b] c"};
  QTest::newRow("none") << QStringList{} << QStringList{};
}

void TestButtonsmith::fontFamilies()
{
  QFETCH(QStringList, families);
  QFETCH(QStringList, listed);
  QCOMPARE(FontFamilies(families), listed);
}

// A file the save may not replace names its cause: another user, by name,
// or for the user's own file the group the user is not in (the file written
// in its place could not keep it), never "another user" for the user's own.
void TestButtonsmith::ownershipRefusalsNameTheCause_data()
{
  QTest::addColumn<bool>("othersFile");
  QTest::newRow("another user's file") << true;
  QTest::newRow("the user's own file in another group") << false;
}

void TestButtonsmith::ownershipRefusalsNameTheCause()
{
  QFETCH(bool, othersFile);
  // Giving a file to another owner needs root, so other runs skip this test.
  if (::geteuid() != 0)
    QSKIP("giving a file to another user or group needs root");
  // The true row gives the file to user 65534 and that user's primary group; the false row keeps
  // the running user as owner and moves only the group.
  constexpr uid_t fixtureUser = 65534;
  const struct passwd* user = ::getpwuid(fixtureUser);
  QVERIFY(user);
  const gid_t fixtureGroup = user->pw_gid;
  QTemporaryDir dir;
  const QString name = dir.filePath("photo.jpg");
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.close();
  QCOMPARE(::chown(QFile::encodeName(name).constData(), othersFile ? fixtureUser : ::geteuid(),
                   fixtureGroup),
           0);
  // The expected strings show that the cause is read from the file's owner and group rather than
  // taken from the text passed in.
  const QString text =
      SaveFailureText(name, VELM_ERR_OTHERS_FILE, "The file belongs to another user");
  const struct group* group = ::getgrgid(fixtureGroup);
  // A group with no name entry is shown by its number.
  QCOMPARE(text, othersFile
                     ? "The image file " + name + " cannot be written: the file belongs to " +
                           QString::fromLocal8Bit(user->pw_name) + ", another user."
                     : "The image file " + name + " cannot be written: the file is in the group " +
                           (group ? QString::fromLocal8Bit(group->gr_name)
                                  : QString::number(fixtureGroup)) +
                           ", which you are not in, so a file written in its place could not keep "
                           "that group.");
}

void TestButtonsmith::workFolderSweep()
{
  QTemporaryDir root;
  QVERIFY(root.isValid());
  QDir dir(root.path());
  // A process number that cannot be running, one that is (ours), a folder
  // of another name and a link to a folder that must not be followed.
  const QString dead = WorkFolder::FolderName(999999999);
  QVERIFY(dir.mkpath(dead + "/inner"));
  QFile(dir.filePath(dead + "/~IT1.bmp")).open(QIODevice::WriteOnly);
  QVERIFY(dir.mkpath("keep/data"));
  QFile keptFile(dir.filePath("keep/data/file"));
  QVERIFY(keptFile.open(QIODevice::WriteOnly));
  keptFile.close();
  // The link is named like a dead editor's folder; both the link and the file behind it must still
  // be there after the sweep.
  QVERIFY(QFile::link(dir.filePath("keep"), dir.filePath(WorkFolder::FolderName(999999998))));
  QVERIFY(dir.mkpath("Buttonsmith-notanumber"));
  // A plain file with a dead work folder's name: the editor makes none.
  const QString plain = WorkFolder::FolderName(999999996);
  QFile plainFile(dir.filePath(plain));
  QVERIFY(plainFile.open(QIODevice::WriteOnly));
  plainFile.close();
  // Named like a work folder, with more after the number or with a number
  // the editor never writes (a process number has no leading 0): not ours.
  const QStringList alike{dead + " copy", dead + "\n",           dead + ".old",
                          "x" + dead,     "Buttonsmith-0999999", "Buttonsmith-0"};
  for (const QString& name : alike)
    QVERIFY(dir.mkpath(name));
  // A process that has ended but is not reaped yet still answers kill(0).
  const pid_t zombie = ::fork();
  // The child leaves through _exit at once, so it runs none of the parent's exit handlers or stdio
  // flushing.
  if (zombie == 0)
    ::_exit(0);
  QVERIFY(zombie > 0);
  // Wait for it to end, leaving it unreaped.
  siginfo_t info{};
  QCOMPARE(::waitid(P_PID, id_t(zombie), &info, WEXITED | WNOWAIT), 0);
  // This folder must also be swept, so a process that has ended but still answers kill(0) has to
  // count as dead.
  QVERIFY(dir.mkpath(WorkFolder::FolderName(zombie)));

  {
    // Making a WorkFolder sweeps dead folders under root and then creates this process's own
    // folder; leaving the block destroys it, and the check after the block expects that folder to
    // be gone.
    WorkFolder folder(root.path());
    QVERIFY(!dir.exists(dead));
    QVERIFY(!dir.exists(WorkFolder::FolderName(zombie)));
    QVERIFY(QFile::exists(dir.filePath("keep/data/file")));
    QVERIFY(QFileInfo(dir.filePath(WorkFolder::FolderName(999999998))).isSymLink());
    QVERIFY(dir.exists("Buttonsmith-notanumber"));
    QVERIFY(QFileInfo(dir.filePath(plain)).isFile());
    for (const QString& name : alike)
      QVERIFY2(QFileInfo(dir.filePath(name)).isDir(), qPrintable(name));
    QVERIFY(QFileInfo(folder.path()).isDir());
    // The new folder must be unreadable by group and others.
    QCOMPARE(QFileInfo(folder.path()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    QFile work(folder.file("~ITtemp.bmp"));
    QVERIFY(work.open(QIODevice::WriteOnly));
    work.close();
    // A second sweep leaves the folder of a running process alone.
    QCOMPARE(WorkFolder::SweepDead(root.path()), 0);
    QVERIFY(QFile::exists(folder.file("~ITtemp.bmp")));
  }
  QVERIFY(!dir.exists(WorkFolder::FolderName(QCoreApplication::applicationPid())));
  ::waitpid(zombie, nullptr, 0);

  // Where no folder can be made, no work file name points anywhere else.
  WorkFolder none(root.path() + "/not/there");
  // When the folder cannot be made, path() is empty and file() gives an empty name rather than one
  // under the missing folder.
  QVERIFY(none.path().isEmpty());
  QVERIFY(none.file("cmprtemp.bmp").isEmpty());
}
