/*
 * Tests the path and file helpers: joining and converting paths in both drive-letter and POSIX
 * form, making and resolving relative paths, byte-exact load and save with their exceptions, the
 * temp, app and data folders, subfolder listing, mask-based deletion with its link rules, and
 * resource extraction. init and cleanup install a fresh RecordingDialogs as the platform dialogs
 * before each test function and clear it after, so each test reads only the dialogs its own calls
 * asked for. m_dir is one temporary folder created with the test object and shared by every test,
 * so the tests use distinct names in it; the deletion tests make their own folders.
 */
#include "TestEnvironment.h"

#include "common/PathUtils.h"
#include "common/RecentFiles.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class PathUtilTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void joinPath_data();
  void joinPath();
  void isLocalPath_data();
  void isLocalPath();
  void fileNameToUrl_data();
  void fileNameToUrl();
  void urlToFileName_data();
  void urlToFileName();
  void makeRelativePath_data();
  void makeRelativePath();
  void resolveRelativePath_data();
  void resolveRelativePath();
  void relativeRoundTrip_data();
  void relativeRoundTrip();

  void loadIsByteExact_data();
  void loadIsByteExact();
  void loadMissingFileRaises();
  void saveReplacesWholeFile();
  void saveIntoMissingFolderRaises();

  void folders();
  void listSubfolders();
  void deleteFilesByMask();
  void deleteFilesRecursiveNeverFollowsLinks();
  void deleteFilesGoesByTheLinkRule_data();
  void deleteFilesGoesByTheLinkRule();
  void extractResource();
  void extractMissingResource();

private:
  // Records the dialogs the helpers ask for instead of showing them; init replaces it for each
  // test function.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  // Lives as long as the test object, so files written by one test function remain for later ones.
  QTemporaryDir m_dir;
};

void PathUtilTest::init()
{
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  // cleanup resets this to nullptr, so the next test function never sees this recorder.
  platform::Dialogs::setInstance(m_dialogs);
}

void PathUtilTest::cleanup()
{
  platform::Dialogs::setInstance(nullptr);
}

void PathUtilTest::joinPath_data()
{
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  // A trailing separator on the folder and a leading one on the name collapse to one.
  QTest::newRow("both separators dropped") << "C:\\web\\"
                                           << "\\img\\a.gif"
                                           << "C:\\web\\img\\a.gif";
  QTest::newRow("slash folder") << "images/"
                                << "a.gif"
                                << "images/a.gif";
  // An empty folder gives the name unchanged, with no separator added.
  QTest::newRow("empty folder") << ""
                                << "a.gif"
                                << "a.gif";
  // When neither side has a separator, the folder's style picks the one inserted: a backslash
  // after a drive path, a slash after a POSIX one.
  QTest::newRow("no separators") << "C:\\web"
                                 << "a.gif"
                                 << "C:\\web\\a.gif";
  QTest::newRow("posix") << "/home/u/web"
                         << "img/a.gif"
                         << "/home/u/web/img/a.gif";
  QTest::newRow("posix both separators") << "/home/u/web/"
                                         << "/img/a.gif"
                                         << "/home/u/web/img/a.gif";
  // The root folder's slash is kept, not doubled.
  QTest::newRow("posix root") << "/"
                              << "a.gif"
                              << "/a.gif";
}

void PathUtilTest::joinPath()
{
  QFETCH(QString, folder);
  QFETCH(QString, name);
  QFETCH(QString, expected);
  QCOMPARE(JoinPath(folder, name), expected);
}

void PathUtilTest::isLocalPath_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<bool>("local");
  // Only absolute drive or POSIX paths count as local. URLs, relative paths, file URLs and "//"
  // network shares do not.
  QTest::newRow("drive") << "C:\\web\\a.gif" << true;
  QTest::newRow("posix") << "/home/u/a.gif" << true;
  QTest::newRow("web address") << "http://x.com/a.gif" << false;
  QTest::newRow("relative") << "img/a.gif" << false;
  QTest::newRow("file url") << "file:///C|/a.gif" << false;
  QTest::newRow("network share") << "//server/share/a.gif" << false;
}

void PathUtilTest::isLocalPath()
{
  QFETCH(QString, path);
  QFETCH(bool, local);
  QCOMPARE(IsLocalPath(path), local);
}

void PathUtilTest::fileNameToUrl_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("url");
  QTest::newRow("drive") << "C:\\web\\a.gif"
                         << "file:///C|/web/a.gif";
  QTest::newRow("posix") << "/home/u/a.gif"
                         << "file:///home/u/a.gif";
  QTest::newRow("web address unchanged") << "http://x.com/a.gif"
                                         << "http://x.com/a.gif";
  QTest::newRow("relative unchanged") << "img\\a.gif"
                                      << "img\\a.gif";
  QTest::newRow("posix relative unchanged") << "img/a.gif"
                                            << "img/a.gif";
}

void PathUtilTest::fileNameToUrl()
{
  QFETCH(QString, path);
  QFETCH(QString, url);
  QCOMPARE(FileNameToUrl(path), url);
}

void PathUtilTest::urlToFileName_data()
{
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("path");
  QTest::newRow("drive") << "file:///C|/web/a.gif"
                         << "C:\\web\\a.gif";
  // Surrounding quotes and spaces are stripped before converting.
  QTest::newRow("drive, quoted") << "\"file:///C|/web/a.gif\""
                                 << "C:\\web\\a.gif";
  QTest::newRow("posix") << "file:///home/u/a.gif"
                         << "/home/u/a.gif";
  QTest::newRow("posix, quoted") << " \"file:///home/u/a b.gif\" "
                                 << "/home/u/a b.gif";
  QTest::newRow("no slashes, drive form") << "C|/web/a.gif"
                                          << "C:\\web\\a.gif";
  QTest::newRow("no slashes, backslash form") << "img/x\\a.gif"
                                              << "img\\x\\a.gif";
  QTest::newRow("no slashes, posix relative") << "img/a.gif"
                                              << "img/a.gif";
}

void PathUtilTest::urlToFileName()
{
  QFETCH(QString, url);
  QFETCH(QString, path);
  QCOMPARE(UrlToFileName(url), path);
}

void PathUtilTest::makeRelativePath_data()
{
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("expected");
  // The base is a file, so its folder is the starting point. Each base folder below the shared one
  // adds one "..".
  QTest::newRow("sibling folder") << "C:\\web\\pages\\index.htm"
                                  << "C:\\web\\img\\a.gif"
                                  << "..\\img\\a.gif";
  QTest::newRow("subfolder") << "C:\\web\\a.htm"
                             << "C:\\web\\img\\a.gif"
                             << "img\\a.gif";
  // A target on another drive cannot be reached relatively, so it comes back as given.
  QTest::newRow("other drive unchanged") << "C:\\web\\a.htm"
                                         << "D:/x/a.gif"
                                         << "D:/x/a.gif";
  // Shared folders are matched as whole names, not by leading characters, so "apages" and "bpages"
  // share only "web".
  QTest::newRow("first letters differ") << "C:\\web\\apages\\x.htm"
                                        << "C:\\web\\bpages\\a.gif"
                                        << "..\\bpages\\a.gif";
  QTest::newRow("equal paths") << "C:\\web\\a.htm"
                               << "C:\\web\\a.htm"
                               << "a.htm";
  // Drive-letter paths compare without case; POSIX paths compare with case, so "Img" and "img"
  // differ.
  QTest::newRow("drive paths ignore case") << "c:\\WEB\\a.htm"
                                           << "C:\\web\\img\\a.gif"
                                           << "img\\a.gif";
  QTest::newRow("folder as base") << "C:\\web\\"
                                  << "C:\\web\\img\\a.gif"
                                  << "img\\a.gif";
  // An empty base returns the target unchanged, and an empty target gives an empty result.
  QTest::newRow("empty base") << ""
                              << "C:\\web\\a.gif"
                              << "C:\\web\\a.gif";
  QTest::newRow("empty target") << "C:\\web\\a.htm"
                                << ""
                                << "";
  QTest::newRow("posix sibling") << "/home/u/web/pages/index.htm"
                                 << "/home/u/web/img/a.gif"
                                 << "../img/a.gif";
  QTest::newRow("posix subfolder") << "/home/u/web/a.htm"
                                   << "/home/u/web/img/a.gif"
                                   << "img/a.gif";
  QTest::newRow("posix first letters differ") << "/web/apages/x.htm"
                                              << "/web/bpages/a.gif"
                                              << "../bpages/a.gif";
  QTest::newRow("posix equal") << "/web/a.htm"
                               << "/web/a.htm"
                               << "a.htm";
  QTest::newRow("posix case matters") << "/web/Img/x.htm"
                                      << "/web/img/a.gif"
                                      << "../img/a.gif";
  QTest::newRow("posix folder as base") << "/web/"
                                        << "/web/img/a.gif"
                                        << "img/a.gif";
  QTest::newRow("posix base, drive target") << "/web/a.htm"
                                            << "C:\\a.gif"
                                            << "C:\\a.gif";
  // Three base folders lie below the shared root, so the result has three "..".
  QTest::newRow("posix far apart") << "/a/b/c/x.htm"
                                   << "/d/e.gif"
                                   << "../../../d/e.gif";
}

void PathUtilTest::makeRelativePath()
{
  QFETCH(QString, base);
  QFETCH(QString, target);
  QFETCH(QString, expected);
  QCOMPARE(MakeRelativePath(base, target), expected);
}

void PathUtilTest::resolveRelativePath_data()
{
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("rel");
  QTest::addColumn<QString>("expected");
  // Either separator is accepted in the relative part, and the result takes the base's separator
  // style.
  QTest::newRow("one up") << "C:\\web\\pages\\index.htm"
                          << "../img/a.gif"
                          << "C:\\web\\img\\a.gif";
  QTest::newRow("two up") << "C:\\web\\pages\\index.htm"
                          << "..\\..\\a.gif"
                          << "C:\\a.gif";
  QTest::newRow("same folder") << "C:\\web\\index.htm"
                               << "img/a.gif"
                               << "C:\\web\\img\\a.gif";
  // A quoted absolute path replaces the base and loses its quotes.
  QTest::newRow("drive in quotes") << "C:\\web\\index.htm"
                                   << "\"D:\\x\\a.gif\""
                                   << "D:\\x\\a.gif";
  QTest::newRow("posix one up") << "/home/u/web/pages/index.htm"
                                << "../img/a.gif"
                                << "/home/u/web/img/a.gif";
  QTest::newRow("posix two up") << "/home/u/web/pages/index.htm"
                                << "../../a.gif"
                                << "/home/u/a.gif";
  QTest::newRow("posix same folder") << "/web/index.htm"
                                     << "img/a.gif"
                                     << "/web/img/a.gif";
  QTest::newRow("posix absolute in quotes") << "/web/index.htm"
                                            << "\"/srv/a.gif\""
                                            << "/srv/a.gif";
  QTest::newRow("posix backslashes") << "/web/index.htm"
                                     << "img\\a.gif"
                                     << "/web/img/a.gif";
}

void PathUtilTest::resolveRelativePath()
{
  QFETCH(QString, base);
  QFETCH(QString, rel);
  QFETCH(QString, expected);
  QCOMPARE(ResolveRelativePath(base, rel), expected);
}

void PathUtilTest::relativeRoundTrip_data()
{
  QTest::addColumn<QString>("base");
  QTest::addColumn<QString>("target");
  QTest::newRow("drive") << "C:\\web\\pages\\deep\\index.htm"
                         << "C:\\web\\img\\a.gif";
  QTest::newRow("posix") << "/home/u/web/pages/deep/index.htm"
                         << "/home/u/web/img/a.gif";
  QTest::newRow("posix below") << "/home/u/web/index.htm"
                               << "/home/u/web/img/sub/a.gif";
}

void PathUtilTest::relativeRoundTrip()
{
  QFETCH(QString, base);
  QFETCH(QString, target);
  // Resolving what MakeRelativePath produced must give back the original target.
  QCOMPARE(ResolveRelativePath(base, MakeRelativePath(base, target)), target);
}

void PathUtilTest::loadIsByteExact_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("empty") << QByteArray();
  // Zero bytes, CR LF and 0xFF must survive both ways with no text conversion.
  QTest::newRow("zero byte inside") << QByteArray("a\0b\r\n\xff", 6);
  QTest::newRow("only zero") << QByteArray(1, '\0');
}

void PathUtilTest::loadIsByteExact()
{
  QFETCH(QByteArray, bytes);
  const QString path = m_dir.filePath("bytes.bin");
  SaveStringToFile(path, bytes);
  // Checking the size on disk shows the save alone writes the bytes exactly.
  QCOMPARE(QFileInfo(path).size(), bytes.size());
  const QByteArray back = LoadStringFromFile(path);
  QCOMPARE(back, bytes);
  QCOMPARE(back.size(), bytes.size());
}

void PathUtilTest::loadMissingFileRaises()
{
  // A missing file and a folder both raise EFOpenError.
  QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadStringFromFile(m_dir.filePath("none.txt")));
  QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadStringFromFile(m_dir.path()));
  // Not regular files: a FIFO with no writer must not hang the read, and an
  // endless device must not be read until memory runs out.
  const QString fifo = m_dir.filePath("pipe");
  // mkfifo makes the pipe, and no writer ever opens it.
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadStringFromFile(fifo));
  QVERIFY_THROWS_EXCEPTION(EFOpenError, LoadStringFromFile(QStringLiteral("/dev/zero")));
}

void PathUtilTest::saveReplacesWholeFile()
{
  const QString path = m_dir.filePath("text.txt");
  // The second, shorter save must cut the file to its own length.
  SaveStringToFile(path, QStringLiteral("a longer first text"));
  SaveStringToFile(path, QStringLiteral("short"));
  QCOMPARE(LoadStringFromFile(path), QByteArray("short")); // no line end added, nothing left over
}

void PathUtilTest::saveIntoMissingFolderRaises()
{
  const QString path = m_dir.filePath("no/such/folder/x.txt");
  // Missing parent folders are not created: the save raises EInOutError and leaves no file.
  QVERIFY_THROWS_EXCEPTION(EInOutError, SaveStringToFile(path, QByteArray("x")));
  QVERIFY(!QFileInfo::exists(path));
}

void PathUtilTest::folders()
{
  // The temp folder ends in '/' and resolves to the folder named by VELMISH_TEMP_DIR.
  const QString temp = GetTempFolder();
  QVERIFY(temp.endsWith('/'));
  QCOMPARE(QDir(temp).absolutePath(),
           QDir(qEnvironmentVariable("VELMISH_TEMP_DIR")).absolutePath());
  // Private to the user: nothing for group or others.
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  QCOMPARE(QFileInfo(temp).permissions() & others, QFile::Permissions());
  // The app folder matches Qt's application folder and has no trailing '/'.
  QCOMPARE(GetAppFolder(), QCoreApplication::applicationDirPath());
  QVERIFY(!GetAppFolder().endsWith('/'));
  const QString data = GetAppDataFolder();
  // The data folder lies under XDG_DATA_HOME and already exists when it is returned.
  QVERIFY(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
  QVERIFY(QFileInfo(data).isDir());
}

void PathUtilTest::listSubfolders()
{
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir(root).mkpath("a/a1/a11");
  QDir(root).mkpath("b");
  QDir(root).mkpath(".hidden/inner");
  QFile::link(root + "/a", root + "/link-to-a");
  QFile(root + "/file.txt").open(QIODevice::WriteOnly);

  // Results are appended, so the entry already in the list stays first.
  QStringList flat{"kept"};
  ListSubfolders(root, flat, false);
  // Without recursion only visible real folders one level down are listed; the hidden folder, the
  // link to a and the file are left out.
  QCOMPARE(flat, (QStringList{"kept", root + "/a", root + "/b"}));

  QStringList deep;
  ListSubfolders(root, deep, true);
  // With recursion each folder is followed by its subfolders before the next sibling.
  QCOMPARE(deep, (QStringList{root + "/a", root + "/a/a1", root + "/a/a1/a11", root + "/b"}));
}

void PathUtilTest::deleteFilesByMask()
{
  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* name : {"~sj1.htm", "~sj2.htm", "keep.htm", "~sj3.txt", ".~sjhidden.htm"})
    QFile(root + '/' + name).open(QIODevice::WriteOnly);
  QDir(root).mkpath("sub");
  QFile(root + "/sub/~sj4.htm").open(QIODevice::WriteOnly);

  // Only the mask's own folder is searched. A name that begins with a dot does not match "~sj*",
  // and other extensions stay.
  DeleteFiles(root + "/~sj*.htm", false);
  QVERIFY(!QFileInfo::exists(root + "/~sj1.htm"));
  QVERIFY(!QFileInfo::exists(root + "/~sj2.htm"));
  QVERIFY(QFileInfo::exists(root + "/keep.htm"));
  QVERIFY(QFileInfo::exists(root + "/~sj3.txt"));
  QVERIFY(QFileInfo::exists(root + "/.~sjhidden.htm"));
  QVERIFY(QFileInfo::exists(root + "/sub/~sj4.htm"));

  // "*.*" matches names without a dot as well, as the system's wildcards do.
  QFile(root + "/nodot").open(QIODevice::WriteOnly);
  // The mask removes files only; the folder sub stays.
  DeleteFiles(root + "/*.*", false);
  QVERIFY(!QFileInfo::exists(root + "/nodot"));
  QVERIFY(!QFileInfo::exists(root + "/keep.htm"));
  QVERIFY(QFileInfo::exists(root + "/sub"));
}

void PathUtilTest::deleteFilesRecursiveNeverFollowsLinks()
{
  QTemporaryDir work;
  QTemporaryDir outside;
  const QString root = work.path();
  QFile(outside.path() + "/precious.txt").open(QIODevice::WriteOnly);
  QDir(outside.path()).mkpath("folder");
  QFile(outside.path() + "/folder/also.txt").open(QIODevice::WriteOnly);

  QDir(root).mkpath("sub/deeper");
  QFile(root + "/sub/deeper/x.tmp").open(QIODevice::WriteOnly);
  QFile::link(outside.path(), root + "/sub/link-to-outside");
  QFile::link(outside.path() + "/folder", root + "/linked-folder");
  QFile::link(outside.path() + "/precious.txt", root + "/precious-link.tmp");

  // Recursive: sub goes along with its link, and links are removed themselves rather than
  // followed, so the files behind them survive.
  DeleteFiles(root + "/*.tmp", true);

  QVERIFY(!QFileInfo::exists(root + "/sub"));
  // The link no longer exists, while the folder it pointed to is checked below.
  QVERIFY(!QFileInfo(root + "/linked-folder").isSymLink());
  QVERIFY(!QFileInfo(root + "/precious-link.tmp").isSymLink());
  QVERIFY(QFileInfo::exists(outside.path() + "/precious.txt"));
  QVERIFY(QFileInfo::exists(outside.path() + "/folder/also.txt"));
  // DeleteFiles must not leave the busy cursor set when it returns.
  QVERIFY(!IsBusyCursor()); // the hourglass is gone again
}

void PathUtilTest::deleteFilesGoesByTheLinkRule_data()
{
  QTest::addColumn<bool>("othersLink"); // else the user's folder itself
  QTest::newRow("another user's link among the folders") << true;
  QTest::newRow("the user's folder, run as root") << false;
}

// The mask's folder is walked by the writer's rule: nothing is removed
// through another user's link, and root removes in a user's folder only
// what that user may.
void PathUtilTest::deleteFilesGoesByTheLinkRule()
{
  QFETCH(bool, othersLink);
  // Changing file owners needs root, so without it the test is skipped.
  if (::geteuid() != 0)
    QSKIP("Needs root to give links and folders to a fixture user");
  // The user id given to the fixture's links and folders.
  constexpr uid_t other = 65534;
  QTemporaryDir work;
  const QString root = work.path();
  // 0755 lets the fixture user pass through the temporary folder.
  QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
  const QString target = root + "/target";
  QVERIFY(QDir(root).mkpath("target/sub"));
  for (const char* name : {"/a.tmp", "/sub/b.tmp"})
    QVERIFY(QFile(target + name).open(QIODevice::WriteOnly));
  // A file root put in the user's folder, which the user may not remove.
  QVERIFY(QDir(root).mkpath("target/roots"));
  // c.tmp and its folder stay owned by root in both rows.
  QVERIFY(QFile(target + "/roots/c.tmp").open(QIODevice::WriteOnly));
  QString folder = target;
  if (othersLink) {
    QVERIFY(QDir(root).mkpath("shared"));
    // 01777 makes shared writable by all with the sticky bit set, a folder where the owner of an
    // entry matters.
    QVERIFY(::chmod(QFile::encodeName(root + "/shared").constData(), 01777) == 0);
    folder = root + "/shared/od";
    QVERIFY(QFile::link(target, folder));
    // lchown changes the link itself, not the folder it points to, so only the link belongs to the
    // fixture user.
    QVERIFY(::lchown(QFile::encodeName(folder).constData(), other, other) == 0);
  } else {
    // Hands target itself (the empty suffix), a.tmp, sub and b.tmp to the fixture user; roots and
    // c.tmp stay with root.
    for (const char* name : {"", "/a.tmp", "/sub", "/sub/b.tmp"})
      QVERIFY(::chown(QFile::encodeName(target + name).constData(), other, other) == 0);
  }
  DeleteFiles(folder + "/*.tmp", true);
  // Through another user's link nothing is removed. In the user's own folder that user's files go,
  // but root's c.tmp stays either way.
  QCOMPARE(QFileInfo::exists(target + "/a.tmp"), othersLink);
  QCOMPARE(QFileInfo::exists(target + "/sub/b.tmp"), othersLink);
  QVERIFY(QFileInfo::exists(target + "/roots/c.tmp"));
}

void PathUtilTest::extractResource()
{
  const QString target = m_dir.filePath("res/deeper/OpenFile.png");
  // The missing folders res and deeper are created, and the resource name and type match
  // regardless of case.
  QVERIFY(ExtractResourceToFile(target, "openfile", "BITMAP"));
  QFile res(FindResourcePath("OPENFILE", "bitmap"));
  QVERIFY(res.open(QIODevice::ReadOnly));
  QCOMPARE(LoadStringFromFile(target), res.readAll());
  // A successful extraction asks for no dialog.
  QVERIFY(m_dialogs->calls.isEmpty());
}

void PathUtilTest::extractMissingResource()
{
  const QString target = m_dir.filePath("x/none.bin");
  // A missing resource returns false, reports through exactly one dialog that names the resource
  // and the target, and writes no file.
  QVERIFY(!ExtractResourceToFile(target, "NoSuchThing", "RCDATA"));
  QCOMPARE(m_dialogs->calls.size(), 1);
  QVERIFY(m_dialogs->calls[0].text.startsWith(
      QStringLiteral("An error occurred while trying to extract NoSuchThing to %1.\n\n")
          .arg(target)));
  QVERIFY(!QFileInfo::exists(target));
  // A file name without a folder part cannot have its folder made.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, ExtractResourceToFile("bare.bin", "OPENFILE", ""));
}

VELMISH_TEST_MAIN(PathUtilTest)
#include "PathUtilTest.moc"
