#include "FileFixtures.h"
#include "OtherProcess.h"
#include "TestEnvironment.h"

#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using fixtures::contents;
using fixtures::deadProcess;
using fixtures::entries;
using fixtures::isRoot;
using fixtures::lstatOf;
using fixtures::native;

// The fixture user and group of Debian: "nobody" and "nogroup".
constexpr uid_t kOther = 65534;
constexpr gid_t kOtherGroup = 65534;

bool put(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
  const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool ok =
      platform::writeFully(fd, bytes.constData(), bytes.size()) && ::fchmod(fd, mode) == 0;
  ::close(fd);
  return ok;
}

int openFolder(const QString& path)
{
  return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A user id no account has: a third user, besides root and the fixture user.
constexpr uid_t kThird = 4243;

// The ids of the fixture user, taken for good in a child (as an ordinary
// user's program runs); false when they cannot be.
bool becomeOther()
{
  const gid_t groups[] = {kOtherGroup};
  return ::setgroups(1, groups) == 0 && ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) == 0 &&
         ::setresuid(kOther, kOther, kOther) == 0;
}

// The supplementary groups of the calling thread, as the kernel holds them.
QByteArray threadGroups()
{
  QFile status("/proc/thread-self/status");
  if (!status.open(QIODevice::ReadOnly))
    return "unreadable";
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("Groups:"))
      return line.mid(7).simplified();
  return QByteArray();
}

} // namespace

class UserFilesTest : public QObject {
  Q_OBJECT

  // Fixture folders live in a folder every user may pass through, so that a
  // fixture user acting there meets only the rights the row gives it.
  std::unique_ptr<QTemporaryDir> m_base;
  int m_rows = 0;
  pid_t m_dead = 0;

  QString freshFolder(mode_t mode = 0755)
  {
    const QString folder = m_base->filePath(QStringLiteral("row%1").arg(++m_rows));
    if (!QDir().mkdir(folder) || ::chmod(native(folder).constData(), mode) != 0)
      return QString();
    return folder;
  }

private slots:
  void initTestCase()
  {
    m_base = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velmish-userfiles-XXXXXX");
    QVERIFY(m_base->isValid());
    QCOMPARE(::chmod(native(m_base->path()).constData(), 0755), 0);
    m_dead = deadProcess();
    QVERIFY(m_dead > 0);
  }

  void writesAllOrNothing()
  {
    const QString folder = freshFolder();
    const QString path = folder + "/page.htm";
    QVERIFY(platform::writeUserFile(path, QByteArray("first, longer text")).isEmpty());
    QVERIFY(platform::writeUserFile(path, QByteArray("second")).isEmpty());
    QCOMPARE(contents(path), QByteArray("second"));
    // A fill that fails leaves the file as it was, and nothing beside it.
    const QString why = platform::writeUserFile(path, [](int fd) {
      platform::writeFully(fd, "partial", 7);
      errno = ENOSPC;
      return false;
    });
    QVERIFY2(why.contains(path) && why.contains(qt_error_string(ENOSPC)), qPrintable(why));
    QCOMPARE(contents(path), QByteArray("second"));
    QCOMPARE(entries(folder), QStringList{"page.htm"});
    // A name with a zero byte is refused, not cut short at it, by every way in.
    QVERIFY(!platform::writeUserFile(path + QChar(0) + "x", QByteArray("cut")).isEmpty());
    const int dir = openFolder(folder);
    QVERIFY(dir >= 0);
    const QByteArray cut("page.htm\0x", 10);
    const auto cutFill = [](int fd) { return platform::writeFully(fd, "cut", 3); };
    const QString refused = platform::writeUserFileAt(dir, cut, cutFill);
    QVERIFY2(refused.contains(path + "\\0x"), qPrintable(refused));
    QVERIFY(!platform::replaceInFolder(dir, cut, cutFill).isEmpty());
    ::close(dir);
    QCOMPARE(contents(path), QByteArray("second"));
    // A missing folder is named with its cause.
    const QString missing = folder + "/no/such/page.htm";
    const QString noFolder = platform::writeUserFile(missing, QByteArray("x"));
    QVERIFY2(noFolder.contains(missing) && noFolder.contains(qt_error_string(ENOENT)),
             qPrintable(noFolder));
    // Links round a loop, among the folders: the message names a link of it.
    QVERIFY(QFile::link("b", folder + "/a") && QFile::link("a", folder + "/b"));
    const QString loop = platform::writeUserFile(folder + "/a/page.htm", QByteArray("x"));
    QVERIFY2((loop.contains(folder + "/a ") || loop.contains(folder + "/b ")) &&
                 loop.contains("loop"),
             qPrintable(loop));
    QCOMPARE(entries(folder), (QStringList{"a", "b", "page.htm"}));
  }

  // A link at the name, or among the folders of the name, is followed only
  // when it is the acting user's own or its folder's owner's; otherwise
  // the write is refused naming the link, its target and its owner.
  void linksAreFollowedOnlyByTheRule_data()
  {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<bool>("folderIsOthers"); // the link's folder belongs to the fixture user
    QTest::addColumn<bool>("linkIsOthers");   // the link belongs to the fixture user
    QTest::addColumn<bool>("amongFolders");   // the link stands for a folder of the name
    QTest::addColumn<bool>("followed");
    QTest::newRow("the user's own link") << 0755 << false << false << false << true;
    QTest::newRow("the user's own link to a folder") << 0755 << false << false << true << true;
    QTest::newRow("the folder owner's link") << 0755 << true << true << false << true;
    QTest::newRow("another user's link in a sticky shared folder")
        << 01777 << false << true << false << false;
    QTest::newRow("another user's link in a plain folder")
        << 0755 << false << true << false << false;
    QTest::newRow("another user's link to a folder, in a sticky shared folder")
        << 01777 << false << true << true << false;
    QTest::newRow("another user's link to a folder, in a plain folder")
        << 0755 << false << true << true << false;
  }
  void linksAreFollowedOnlyByTheRule()
  {
    QFETCH(int, folderMode);
    QFETCH(bool, folderIsOthers);
    QFETCH(bool, linkIsOthers);
    QFETCH(bool, amongFolders);
    QFETCH(bool, followed);
    if ((folderIsOthers || linkIsOthers) && !isRoot())
      QSKIP("Needs root to give links to a fixture user");
    const QString folder = freshFolder(mode_t(folderMode));
    const QString elsewhere = freshFolder();
    const QString victim = elsewhere + "/victim.txt";
    QVERIFY(put(victim, "victim", 0640));
    const QString link = folder + "/page.htm";
    QVERIFY(QFile::link(amongFolders ? elsewhere : victim, link));
    if (linkIsOthers)
      QCOMPARE(::lchown(native(link).constData(), kOther, kOtherGroup), 0);
    if (folderIsOthers) {
      QCOMPARE(::chown(native(folder).constData(), kOther, kOtherGroup), 0);
      // Root writes there with the owner's rights: theirs is what it leads to.
      QCOMPARE(::chown(native(elsewhere).constData(), kOther, kOtherGroup), 0);
      QCOMPARE(::chown(native(victim).constData(), kOther, kOtherGroup), 0);
    }
    const QString path = amongFolders ? link + "/victim.txt" : link;

    const QString why = platform::writeUserFile(path, QByteArray("written"));
    QCOMPARE(lstatOf(link).st_mode & S_IFMT, mode_t(S_IFLNK)); // the link stays a link
    if (followed) {
      QVERIFY2(why.isEmpty(), qPrintable(why));
      QCOMPARE(contents(victim), QByteArray("written"));
      QCOMPARE(lstatOf(victim).st_mode & 07777, mode_t(0640));
    } else {
      QVERIFY2(why.contains(path) && why.contains(link) && why.contains(elsewhere) &&
                   why.contains("nobody"),
               qPrintable(why));
      QCOMPARE(contents(victim), QByteArray("victim"));
      // The question before a replace says so, too.
      if (!amongFolders) {
        const QString notice = platform::linkNotice(path);
        QVERIFY2(notice.contains(link) && notice.contains(victim) && notice.contains("nobody"),
                 qPrintable(notice));
      }
    }
    QCOMPARE(entries(elsewhere), QStringList{"victim.txt"});
    QCOMPARE(entries(folder), QStringList{"page.htm"});
  }

  void linkNoticeSaysWhereALinkLeads()
  {
    const QString folder = freshFolder();
    const QString file = folder + "/real.htm";
    QVERIFY(put(file, "page"));
    QCOMPARE(platform::linkNotice(file), QString());
    QCOMPARE(platform::linkNotice(folder + "/missing.htm"), QString());
    const QString link = folder + "/evil.htm";
    QVERIFY(QFile::link("real.htm", link));
    const QString notice = platform::linkNotice(link);
    QVERIFY2(notice.contains(link) && notice.contains("symbolic link") && notice.contains(file),
             qPrintable(notice));
    // A link to what the write refuses is not offered as a file to replace.
    const QString fifo = folder + "/fifo";
    QCOMPARE(::mkfifo(native(fifo).constData(), 0600), 0);
    const QString toFifo = folder + "/pipe.htm";
    QVERIFY(QFile::link("fifo", toFifo));
    const QString fifoNotice = platform::linkNotice(toFifo);
    QVERIFY2(fifoNotice.contains(fifo) && fifoNotice.contains("not a regular file") &&
                 !fifoNotice.contains("replaces"),
             qPrintable(fifoNotice));
  }

  // What is not a regular file at the name is refused and left as it is,
  // by every way in: the path, the folder descriptor and the host's
  // replaceInFolder.
  void whatIsNotARegularFileIsNeverReplaced_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("why");
    for (const char* way : {"path", "descriptor", "replaceInFolder"}) {
      QTest::addRow("FIFO, %s", way) << "fifo" << way << "not a regular file";
      QTest::addRow("socket, %s", way) << "socket" << way << "not a regular file";
      QTest::addRow("folder, %s", way) << "folder" << way << "folder";
    }
  }
  void whatIsNotARegularFileIsNeverReplaced()
  {
    QFETCH(QString, kind);
    QFETCH(QString, way);
    QFETCH(QString, why);
    const QString folder = freshFolder();
    const QString path = folder + "/name";
    int socketFd = -1;
    if (kind == "fifo") {
      QCOMPARE(::mkfifo(native(path).constData(), 0600), 0);
    } else if (kind == "socket") {
      socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      QVERIFY(size_t(native(path).size()) < sizeof address.sun_path);
      std::strcpy(address.sun_path, native(path).constData());
      QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
      QVERIFY(QDir().mkdir(path));
    }
    const mode_t type = lstatOf(path).st_mode & S_IFMT;
    const auto fill = [](int fd) { return platform::writeFully(fd, "x", 1); };
    QString message;
    if (way == "path") {
      message = platform::writeUserFile(path, fill);
    } else {
      const int dir = openFolder(folder);
      QVERIFY(dir >= 0);
      struct stat old {};
      message = way == "descriptor" ? platform::writeUserFileAt(dir, "name", fill, {}, &old)
                                    : platform::replaceInFolder(dir, "name", fill, &old);
      ::close(dir);
      QCOMPARE(old.st_mode & S_IFMT, type);
    }
    if (socketFd >= 0)
      ::close(socketFd);
    QVERIFY2(message.contains(why), qPrintable(message));
    QCOMPARE(lstatOf(path).st_mode & S_IFMT, type);
    QCOMPARE(entries(folder), QStringList{"name"});
  }

  // A replaced file keeps its owner and group, and its permission bits
  // without setuid, setgid and sticky.
  void ownerGroupAndModeAreKept_data()
  {
    QTest::addColumn<bool>("giveAway");  // the file belongs to the fixture user
    QTest::addColumn<bool>("groupOnly"); // only its group is the fixture's
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("keepMode");
    QTest::addColumn<int>("expected"); // -1: 0640 less the umask
    QTest::newRow("own file") << false << false << 0640 << true << 0640;
    QTest::newRow("read-only") << false << false << 0444 << true << 0444;
    QTest::newRow("setuid and setgid dropped") << false << false << 06755 << true << 0755;
    QTest::newRow("sticky dropped") << false << false << 01644 << true << 0644;
    QTest::newRow("mode not kept") << false << false << 0604 << false << -1;
    QTest::newRow("another user's file") << true << false << 0664 << true << 0664;
    QTest::newRow("only the group differs") << false << true << 0660 << true << 0660;
    QTest::newRow("another user's setgid file") << true << false << 02775 << true << 0775;
  }
  void ownerGroupAndModeAreKept()
  {
    QFETCH(bool, giveAway);
    QFETCH(bool, groupOnly);
    QFETCH(int, mode);
    QFETCH(bool, keepMode);
    QFETCH(int, expected);
    if ((giveAway || groupOnly) && !isRoot())
      QSKIP("Needs root to give files to a fixture user");
    const QString path = freshFolder() + "/kept.txt";
    QVERIFY(put(path, "before", 0600));
    if (giveAway || groupOnly)
      QCOMPARE(::chown(native(path).constData(), giveAway ? kOther : ::geteuid(), kOtherGroup), 0);
    QCOMPARE(::chmod(native(path).constData(), mode_t(mode)), 0);
    const struct stat before = lstatOf(path);
    platform::WriteOptions options;
    options.keepMode = keepMode;
    options.newMode = 0640;
    QVERIFY2(platform::writeUserFile(path, QByteArray("after"), options).isEmpty(), "written");
    const struct stat after = lstatOf(path);
    QCOMPARE(contents(path), QByteArray("after"));
    QVERIFY(after.st_ino != before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    const mode_t umask = filecore::currentUmask();
    QCOMPARE(after.st_mode & 07777, expected < 0 ? (0640 & ~umask) : mode_t(expected));
  }

  // The access ACL is part of a replaced file's permissions: kept as it
  // was, and none given to it by the folder's default ACL. The mode alone
  // would hand the owning group the mask, and the default's users the file.
  void accessAclIsKept_data()
  {
    QTest::addColumn<QString>("fileAcl");   // setfacl -m on the file, or none
    QTest::addColumn<QString>("folderAcl"); // setfacl -d -m on the folder, or none
    QTest::addColumn<int>("mode");          // the file's before its ACL is set
    QTest::newRow("the file's ACL kept") << "u:nobody:rw"
                                         << "" << 0600;
    QTest::newRow("the folder's default ACL not given") << ""
                                                        << "u:nobody:rw" << 0600;
    QTest::newRow("the file's ACL, not the folder's") << "u:nobody:r"
                                                      << "u:nobody:rw" << 0600;
    QTest::newRow("a setuid file's ACL kept, its setuid bit not") << "u:nobody:rx"
                                                                  << "" << 04750;
  }
  void accessAclIsKept()
  {
    QFETCH(QString, fileAcl);
    QFETCH(QString, folderAcl);
    QFETCH(int, mode);
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    const QString getfacl = QStandardPaths::findExecutable("getfacl");
    if (setfacl.isEmpty() || getfacl.isEmpty())
      QSKIP("setfacl is not installed");
    const QString folder = freshFolder();
    if (!folderAcl.isEmpty())
      QCOMPARE(QProcess::execute(setfacl, {"-d", "-m", folderAcl, folder}), 0);
    const QString path = folder + "/shared.txt";
    QVERIFY(put(path, "before", 0600));
    QCOMPARE(QProcess::execute(setfacl, {"-b", path}), 0);
    QCOMPARE(::chmod(native(path).constData(), mode_t(mode)), 0);
    if (!fileAcl.isEmpty())
      QCOMPARE(QProcess::execute(setfacl, {"-m", fileAcl, path}), 0);
    // The entries, without the comments (the flags of setuid among them).
    const auto acl = [&] {
      QProcess p;
      p.start(getfacl, {"-c", "-p", path});
      p.waitForFinished(-1);
      QByteArrayList lines = p.readAllStandardOutput().split('\n');
      lines.removeIf([](const QByteArray& line) { return line.startsWith('#'); });
      return lines.join('\n');
    };
    const QByteArray before = acl();
    const mode_t was = lstatOf(path).st_mode & 07777;
    QVERIFY2(platform::writeUserFile(path, QByteArray("after")).isEmpty(), "written");
    QCOMPARE(contents(path), QByteArray("after"));
    QCOMPARE(acl(), before);
    QCOMPARE(lstatOf(path).st_mode & 07777, was & 0777);
  }

  // A user who cannot keep the owner of a file (root's, in a folder the
  // user may write) replaces nothing and names the file.
  void ownerThatCannotBeKeptRefusesTheWrite()
  {
    if (!isRoot())
      QSKIP("Needs root to act as a fixture user");
    const QString folder = freshFolder(0777);
    const QString path = folder + "/roots.txt";
    QVERIFY(put(path, "root's", 0666));
    const QString why = platform::asUser(
        kOther, kOtherGroup, [&] { return platform::writeUserFile(path, QByteArray("nobody's")); });
    QVERIFY2(why.contains(path) && why.contains("owner"), qPrintable(why));
    QCOMPARE(contents(path), QByteArray("root's"));
    QCOMPARE(lstatOf(path).st_uid, uid_t(0));
    QCOMPARE(entries(folder), QStringList{"roots.txt"});
  }

  // A writer killed between its fill and its rename leaves only its
  // temporary file, which the sweep of a later run removes; the sweep
  // leaves whatever is not exactly such a leftover.
  void killedWriterLeavesOnlyWhatTheSweepRemoves()
  {
    const QString folder = freshFolder();
    const QString path = folder + "/page.htm";
    QVERIFY(put(path, "original"));
    int toParent[2];
    int toChild[2];
    QCOMPARE(::pipe(toParent), 0);
    QCOMPARE(::pipe(toChild), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(toParent[0]);
      ::close(toChild[1]);
      platform::writeUserFile(path, [&](int fd) {
        platform::writeFully(fd, "half of the new page", 20);
        const char filled = 'f';
        (void)::write(toParent[1], &filled, 1);
        char never;
        (void)::read(toChild[0], &never, 1); // waits here until killed
        return true;
      });
      ::_exit(3);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char filled = 0;
    QCOMPARE(::read(toParent[0], &filled, 1), ssize_t(1));
    QCOMPARE(::kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    ::close(toParent[0]);
    ::close(toChild[1]);

    QCOMPARE(contents(path), QByteArray("original"));
    const QStringList left = entries(folder);
    QCOMPARE(left.size(), 2);
    QVERIFY2(left.contains("page.htm") &&
                 QRegularExpression(QStringLiteral("^\\.new-%1-\\d+\\.tmp$").arg(child))
                     .match(left.value(0))
                     .hasMatch(),
             qPrintable(left.join(", ")));
    const int dir = openFolder(folder);
    QVERIFY(dir >= 0);
    QCOMPARE(platform::sweepLeftovers(dir, QRegularExpression("\\.new-(\\d+)-\\d+\\.tmp")), 1);
    ::close(dir);
    QCOMPARE(entries(folder), QStringList{"page.htm"});
    QCOMPARE(contents(path), QByteArray("original"));
  }

  void sweepRemovesOnlyItsOwnLeftovers_data()
  {
    QTest::addColumn<QString>("name"); // %1: the process id
    QTest::addColumn<QString>("kind"); // file, others, link, folder
    QTest::addColumn<QString>("pid");  // dead, live
    QTest::addColumn<bool>("folders");
    QTest::addColumn<bool>("files");
    QTest::addColumn<bool>("removed");
    QTest::newRow("a dead writer's file") << ".slimwell-%1-1.part"
                                          << "file"
                                          << "dead" << false << true << true;
    QTest::newRow("a live process's file") << ".slimwell-%1-1.part"
                                           << "file"
                                           << "live" << false << true << false;
    QTest::newRow("another user's file") << ".slimwell-%1-1.part"
                                         << "others"
                                         << "dead" << false << true << false;
    QTest::newRow("a leading zero") << ".slimwell-0%1-1.part"
                                    << "file"
                                    << "dead" << false << true << false;
    QTest::newRow("a suffix after the pattern") << ".slimwell-%1-1.partial"
                                                << "file"
                                                << "dead" << false << true << false;
    QTest::newRow("a prefix before the pattern") << "x.slimwell-%1-1.part"
                                                 << "file"
                                                 << "dead" << false << true << false;
    QTest::newRow("a link with the pattern's name") << ".slimwell-%1-1.part"
                                                    << "link"
                                                    << "dead" << true << true << false;
    QTest::newRow("a folder, files only") << ".slimwell-%1-1.part"
                                          << "folder"
                                          << "dead" << false << true << false;
    QTest::newRow("a folder, folders too") << ".slimwell-%1-1.part"
                                           << "folder"
                                           << "dead" << true << true << true;
    QTest::newRow("a file, folders only") << ".slimwell-%1-1.part"
                                          << "file"
                                          << "dead" << true << false << false;
    QTest::newRow("a folder, folders only") << ".slimwell-%1-1.part"
                                            << "folder"
                                            << "dead" << true << false << true;
    QTest::newRow("another user's folder") << ".slimwell-%1-1.part"
                                           << "othersFolder"
                                           << "dead" << true << true << false;
  }
  void sweepRemovesOnlyItsOwnLeftovers()
  {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, pid);
    QFETCH(bool, folders);
    QFETCH(bool, files);
    QFETCH(bool, removed);
    if (kind.startsWith("others") && !isRoot())
      QSKIP("Needs root to give files to a fixture user");
    const QString folder = freshFolder();
    const QString outside = freshFolder();
    const QString kept = outside + "/kept.txt";
    QVERIFY(put(kept, "kept"));
    const QString entry =
        folder + "/" + name.arg(pid == "dead" ? qint64(m_dead) : qint64(::getpid()));
    if (kind == "file" || kind == "others") {
      QVERIFY(put(entry, "left over"));
    } else if (kind == "link") {
      QVERIFY(QFile::link(kept, entry));
    } else {
      // A work folder holding a file, a folder, and a link out of it.
      QVERIFY(QDir().mkpath(entry + "/inner"));
      QVERIFY(put(entry + "/inner/work.gif", "work"));
      QVERIFY(QFile::link(outside, entry + "/out"));
      QVERIFY(QFile::link(kept, entry + "/inner/kept.txt"));
    }
    if (kind.startsWith("others"))
      QCOMPARE(::lchown(native(entry).constData(), kOther, kOtherGroup), 0);
    const int dir = openFolder(folder);
    QVERIFY(dir >= 0);
    const int count = platform::sweepLeftovers(
        dir, QRegularExpression("\\.slimwell-(\\d+)-\\d+\\.part"), folders, files);
    ::close(dir);
    QCOMPARE(count, removed ? 1 : 0);
    QCOMPARE(entries(folder).isEmpty(), removed);
    QCOMPARE(entries(outside), QStringList{"kept.txt"});
    QCOMPARE(contents(kept), QByteArray("kept"));
  }

  // The settings store writes through the same writer, and a write sweeps
  // the temporary files of writers killed before their rename.
  void settingsSweepTheirDeadWritersTemporaries()
  {
    const QString folder = freshFolder();
    const QString path = folder + "/registry.reg";
    const QString dead = QStringLiteral("registry.reg.tmp.%1-1.tmp").arg(m_dead);
    const QString live = QStringLiteral("registry.reg.tmp.%1-1.tmp").arg(::getpid());
    const QString other = QStringLiteral("other.reg.tmp.%1-1.tmp").arg(m_dead);
    for (const QString& name : {dead, live, other})
      QVERIFY(put(folder + "/" + name, "half"));
    platform::SettingsStore store(path);
    QVERIFY2(store.writeString("Software", "a", "b"), qPrintable(store.lastError()));
    QCOMPARE(entries(folder), (QStringList{"other.reg.tmp." + QString::number(m_dead) + "-1.tmp",
                                           "registry.reg", "registry.reg.lock", live}));
  }

  void asUserCarriesTheUsersIdsOnItsThreadOnly()
  {
    if (!isRoot())
      QSKIP("Needs root to act as a fixture user");
    const auto ids = platform::asUser(kOther, kOtherGroup, [] {
      return std::make_pair(filecore::actingUid(), filecore::actingGid());
    });
    QCOMPARE(ids.first, kOther);
    QCOMPARE(ids.second, kOtherGroup);
    QCOMPARE(filecore::actingUid(), uid_t(0));
    QCOMPARE(::geteuid(), uid_t(0));
    // While work runs, its thread alone carries the ids; an asUser inside
    // it acts as the user it names, on a thread of its own.
    const auto actingThreads = [] {
      QStringList acting;
      for (const QString& task :
           QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/self/task/" + task + "/status");
        if (!status.open(QIODevice::ReadOnly))
          continue;
        for (const QByteArray& line : status.readAll().split('\n'))
          if ((line.startsWith("Uid:") || line.startsWith("Gid:")) &&
              line.simplified().split(' ').value(4) != "0")
            acting << task + ":" + QString::fromLatin1(line.simplified());
      }
      return acting;
    };
    constexpr uid_t kBin = 2; // another fixture user of Debian: "bin"
    const auto nested = platform::asUser(kOther, kOtherGroup, [&] {
      const QStringList outer = actingThreads();
      const auto inner = platform::asUser(
          kBin, kBin, [&] { return std::make_pair(filecore::actingUid(), actingThreads()); });
      return std::make_tuple(outer, inner.first, inner.second, filecore::actingUid());
    });
    QCOMPARE(std::get<0>(nested).size(), 2); // one thread, its Uid and Gid lines
    QCOMPARE(std::get<1>(nested), kBin);
    QCOMPARE(std::get<2>(nested).size(), 4); // the outer thread and the inner one
    QCOMPARE(std::get<3>(nested), kOther);
    QCOMPARE(actingThreads(), QStringList());
    // What work throws is thrown to the caller.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, platform::asUser(kOther, kOtherGroup, [] {
                               throw std::runtime_error("thrown");
                             }));
    // A folder of root's: work runs as root, directly.
    QCOMPARE(platform::asFolderOwner(freshFolder(), [] { return filecore::actingUid(); }),
             uid_t(0));
  }

  // Root copying for a user into the user's folder copies only what the
  // user may read, and the copy is the user's: the kernel judges, whatever
  // the folder's set-group-id bit or default ACL would give the copy.
  void rootCopiesForAUserWithTheUsersRights_data()
  {
    QTest::addColumn<QString>("folderKind"); // plain, setgid, acl
    QTest::addColumn<QString>("source");     // secret (0600), hidden (0644 in 0700), open
    QTest::addColumn<bool>("copied");
    for (const char* folder : {"plain", "setgid", "acl"}) {
      QTest::addRow("%s folder, a root-only source", folder) << folder << "secret" << false;
      QTest::addRow("%s folder, a source in a root-only folder", folder)
          << folder << "hidden" << false;
      QTest::addRow("%s folder, a source the user may read", folder) << folder << "open" << true;
    }
  }
  void rootCopiesForAUserWithTheUsersRights()
  {
    QFETCH(QString, folderKind);
    QFETCH(QString, source);
    QFETCH(bool, copied);
    if (!isRoot())
      QSKIP("Needs root to act as a fixture user");
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    if (folderKind == "acl" && setfacl.isEmpty())
      QSKIP("setfacl is not installed");
    const QString sources = freshFolder(source == "hidden" ? 0700 : 0755);
    const QString from = sources + "/shadow";
    QVERIFY(put(from, "secret", source == "secret" ? 0600 : 0644));
    const QString folder = freshFolder(folderKind == "setgid" ? 02775 : 0755);
    QCOMPARE(::chown(native(folder).constData(), kOther, kOtherGroup), 0);
    QCOMPARE(::chmod(native(folder).constData(), folderKind == "setgid" ? 02775 : 0755), 0);
    if (folderKind == "acl")
      QCOMPARE(QProcess::execute(setfacl, {"-d", "-m", "u:nobody:rw", folder}), 0);
    const QString to = folder + "/copy";

    const QString why = platform::asFolderOwner(folder, [&] {
      QByteArray bytes;
      QString error;
      if (!platform::readWholeFile(from, bytes, &error))
        return error;
      return platform::writeUserFile(to, bytes);
    });
    if (!copied) {
      QVERIFY2(why.contains(from) && why.contains(qt_error_string(EACCES)), qPrintable(why));
      QVERIFY(entries(folder).isEmpty());
      return;
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(contents(to), QByteArray("secret"));
    QCOMPARE(lstatOf(to).st_uid, kOther);
  }

  // Root writing in a user's folder, or through a link that leads there,
  // walks and writes with that user's rights by itself: the user's link to
  // a file of root's is not written through, whatever way the write comes
  // in, and what root makes there is the user's.
  void rootWritesInAUsersFolderWithTheUsersRights_data()
  {
    QTest::addColumn<QString>("way");       // path, descriptor, settings
    QTest::addColumn<bool>("throughRoots"); // the path starts at a link of root's
    for (const char* way : {"path", "descriptor", "settings"}) {
      QTest::addRow("%s", way) << way << false;
      QTest::addRow("%s, through a link of root's", way) << way << true;
    }
  }
  void rootWritesInAUsersFolderWithTheUsersRights()
  {
    QFETCH(QString, way);
    QFETCH(bool, throughRoots);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString rootOnly = freshFolder();
    const QString secret = rootOnly + "/shadow";
    QVERIFY(put(secret, "root's", 0644));
    const QString users = freshFolder();
    QCOMPARE(::chown(native(users).constData(), kOther, kOtherGroup), 0);
    const QString link = users + "/channel.cdf";
    QVERIFY(QFile::link(secret, link));
    QCOMPARE(::lchown(native(link).constData(), kOther, kOtherGroup), 0);
    QString via = users;
    if (throughRoots) {
      via = rootOnly + "/site";
      QVERIFY(QFile::link(users, via));
    }
    const auto write = [&](const QString& name, const QByteArray& bytes) {
      const auto fill = [&](int fd) {
        return platform::writeFully(fd, bytes.constData(), bytes.size());
      };
      if (way == "path")
        return platform::writeUserFile(via + "/" + name, fill);
      if (way == "settings") {
        platform::SettingsStore store(via + "/" + name);
        return store.writeString("Main", "Key", QString::fromLatin1(bytes)) ? QString()
                                                                            : store.lastError();
      }
      const int dir = openFolder(via);
      const QString why = platform::writeUserFileAt(dir, QFile::encodeName(name), fill);
      ::close(dir);
      return why;
    };
    const QString why = write("channel.cdf", "channel");
    QVERIFY2(!why.isEmpty(), "written through the link");
    QCOMPARE(contents(secret), QByteArray("root's"));
    QCOMPARE(lstatOf(link).st_mode & S_IFMT, mode_t(S_IFLNK));
    QCOMPARE(entries(rootOnly),
             throughRoots ? (QStringList{"shadow", "site"}) : QStringList{"shadow"});
    QVERIFY2(write("new.cdf", "new").isEmpty(), "a new file");
    QCOMPARE(lstatOf(users + "/new.cdf").st_uid, kOther);
  }

  // The destination folder is swapped for a link to a root-only folder:
  // before the write (root acting for the user follows the user's link as
  // the user, and the kernel refuses), and while the file is written (the
  // folder is held: the file lands where the name was judged).
  void swappedDestinationIsNotFollowed_data()
  {
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<bool>("duringTheWrite");
    QTest::newRow("swapped while written") << false << true;
    QTest::newRow("root for a user, swapped before the write") << true << false;
    QTest::newRow("root for a user, swapped while written") << true << true;
  }
  void swappedDestinationIsNotFollowed()
  {
    QFETCH(bool, asRoot);
    QFETCH(bool, duringTheWrite);
    if (asRoot && !isRoot())
      QSKIP("Needs root to act as a fixture user");
    const QString rootOnly = freshFolder(isRoot() ? 0700 : 0755);
    const QString users = freshFolder();
    const QString destination = users + "/site";
    QVERIFY(QDir().mkdir(destination));
    if (asRoot) {
      QCOMPARE(::chown(native(users).constData(), kOther, kOtherGroup), 0);
      QCOMPARE(::chown(native(destination).constData(), kOther, kOtherGroup), 0);
    }
    const auto swap = [&] {
      // As the user would: the folder moved away, a link of theirs put in.
      QDir().rename(destination, users + "/moved");
      QFile::link(rootOnly, destination);
      if (asRoot)
        ::lchown(native(destination).constData(), kOther, kOtherGroup);
    };
    QVERIFY(QFileInfo(destination).isDir()); // the check
    if (!duringTheWrite)
      swap();
    const QString why = platform::asFolderOwner(destination, [&] {
      return platform::writeUserFile(destination + "/page.htm", [&](int fd) {
        if (duringTheWrite)
          swap();
        return platform::writeFully(fd, "page", 4);
      });
    });
    QVERIFY(QFileInfo(destination).isSymLink());
    QVERIFY(entries(rootOnly).isEmpty());
    if (duringTheWrite) {
      QVERIFY2(why.isEmpty(), qPrintable(why));
      QCOMPARE(contents(users + "/moved/page.htm"), QByteArray("page"));
    } else {
      QVERIFY2(why.contains(qt_error_string(EACCES)), qPrintable(why));
    }
  }

  // A folder the platform walks to, or makes by the walk, through a link
  // among its folders: followed only when the link is the acting user's or
  // its folder's owner's; otherwise refused naming the link, its target and
  // its owner, and nothing is made where it leads. An ordinary user's rule
  // is taken in a child carrying the fixture user's ids.
  void folderWalkJudgesEachLink_data()
  {
    QTest::addColumn<bool>("asUser");    // the fixture user, else root
    QTest::addColumn<QString>("linkOf"); // own, folder (root's shared folder), other
    QTest::addColumn<bool>("make");
    for (const bool user : {false, true})
      for (const char* owner : {"own", "folder", "other"})
        for (const bool make : {false, true})
          QTest::addRow("%s, %s link, %s", user ? "a user" : "root", owner,
                        make ? "made" : "opened")
              << user << owner << make;
  }
  void folderWalkJudgesEachLink()
  {
    QFETCH(bool, asUser);
    QFETCH(QString, linkOf);
    QFETCH(bool, make);
    if (!isRoot())
      QSKIP("Needs root to give links to fixture users");
    const QString shared = freshFolder(01777);
    const QString target = freshFolder(0777);
    const QString link = shared + "/od";
    QVERIFY(QFile::link(target, link));
    const uid_t actor = asUser ? kOther : 0;
    const uid_t owner = linkOf == "own" ? actor : linkOf == "folder" ? 0 : asUser ? kThird : kOther;
    QCOMPARE(::lchown(native(link).constData(), owner, owner == kOther ? kOtherGroup : 0), 0);
    const QString path = make ? link + "/newsub/deeper" : link;
    const auto walk = [&] {
      QString why;
      const platform::UserFolder folder =
          make ? platform::UserFolder::make(path, &why) : platform::UserFolder::open(path, &why);
      return folder.isValid() ? QString() : why.isEmpty() ? QStringLiteral("no reason") : why;
    };
    QString why;
    if (asUser) {
      const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& out) {
        if (!becomeOther())
          return 2;
        out = walk().toUtf8();
        return 0;
      });
      QCOMPARE(answer.status, 0);
      why = QString::fromUtf8(answer.output);
    } else {
      why = walk();
    }
    if (linkOf != "other") {
      QVERIFY2(why.isEmpty(), qPrintable(why));
      if (make) {
        QCOMPARE(entries(target), QStringList{"newsub"});
        QCOMPARE(lstatOf(target + "/newsub/deeper").st_uid, actor);
      }
      return;
    }
    QVERIFY2(why.contains(link) && why.contains(target) &&
                 why.contains(QString::fromStdString(filecore::userName(owner))),
             qPrintable(why));
    QCOMPARE(entries(target), QStringList());
  }

  // Run as root with a user's home, what is made in it is the user's: the
  // walk goes on with the user's rights once it holds their folder.
  void rootMakesFoldersInAUsersHomeAsTheUser()
  {
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString home = freshFolder();
    QCOMPARE(::chown(native(home).constData(), kOther, kOtherGroup), 0);
    QString why;
    const platform::UserFolder made =
        platform::UserFolder::make(home + "/.local/share/Velmish/host/htmlfiles", &why);
    QVERIFY2(made.isValid(), qPrintable(why));
    for (const char* part : {"/.local", "/.local/share", "/.local/share/Velmish",
                             "/.local/share/Velmish/host/htmlfiles"})
      QCOMPARE(lstatOf(home + part).st_uid, kOther);
    // The per-user data folder of a program run so.
    const QByteArray was = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", native(home + "/.local/data"));
    const QString data = platform::userDataFolder();
    qputenv("XDG_DATA_HOME", was);
    QVERIFY(data.startsWith(home));
    QCOMPARE(lstatOf(home + "/.local/data").st_uid, kOther);
    QCOMPARE(lstatOf(data).st_uid, kOther);
    QCOMPARE(lstatOf(data).st_gid, kOtherGroup);
  }

  // A folder is held only when it is the one just made: something swapped
  // in at its name between the mkdir and the open is refused.
  void madeFolderSwappedBeforeItIsHeld_data()
  {
    QTest::addColumn<QString>("swap"); // link, others, full
    QTest::newRow("a link put at its name") << "link";
    QTest::newRow("another user's folder put at its name") << "others";
    QTest::newRow("a folder holding something put at its name") << "full";
  }
  void madeFolderSwappedBeforeItIsHeld()
  {
    QFETCH(QString, swap);
    if (swap == "others" && !isRoot())
      QSKIP("Needs root to give a folder to a fixture user");
    const QString folder = freshFolder();
    const QString elsewhere = freshFolder();
    const QString made = folder + "/copy";
    bool swapped = false;
    filecore::stepHook() = [&](filecore::Step step, int, const std::string& name) {
      if (step != filecore::Step::FolderMade || name != "copy")
        return;
      swapped = ::rename(native(made).constData(), native(folder + "/aside").constData()) == 0;
      if (swap == "link")
        swapped = swapped && QFile::link(elsewhere, made);
      else
        swapped = swapped && QDir().mkdir(made) &&
                  (swap == "others" ? ::chown(native(made).constData(), kOther, kOtherGroup) == 0
                                    : put(made + "/planted", "planted"));
    };
    const auto unhook = qScopeGuard([] { filecore::stepHook() = nullptr; });
    const int dir = openFolder(folder);
    QVERIFY(dir >= 0);
    const int held = platform::makeHeldFolder(dir, "copy", 0700);
    ::close(dir);
    if (held >= 0)
      ::close(held);
    QVERIFY(swapped);
    QCOMPARE(held, -1);
  }

  // The commit never replaces what another program put at the name while
  // the file was written (a new file's name taken meanwhile), but a link
  // put in place of the file replaced is itself replaced: the rename never
  // writes through it, and what it names is left alone.
  void whatTookTheNameMeanwhile_data()
  {
    QTest::addColumn<bool>("existed");  // a file was there to be replaced
    QTest::addColumn<QString>("taken"); // file, link
    QTest::addColumn<bool>("written");
    QTest::newRow("a new file's name taken by a file") << false << "file" << false;
    QTest::newRow("a new file's name taken by a link") << false << "link" << false;
    QTest::newRow("the replaced file swapped for a link") << true << "link" << true;
    QTest::newRow("the replaced file swapped for another file") << true << "file" << false;
  }
  void whatTookTheNameMeanwhile()
  {
    QFETCH(bool, existed);
    QFETCH(QString, taken);
    QFETCH(bool, written);
    const QString folder = freshFolder();
    const QString path = folder + "/page.htm";
    const QString victim = freshFolder() + "/victim.htm";
    QVERIFY(put(victim, "victim"));
    if (existed) {
      QVERIFY(put(path, "old"));
      // Kept alive elsewhere, so what takes its name is never given its inode.
      QCOMPARE(::link(native(path).constData(), native(victim + ".old").constData()), 0);
    }
    const QString why = platform::writeUserFile(path, [&](int fd) {
      ::unlink(native(path).constData());
      const bool took = taken == "link" ? QFile::link(victim, path) : put(path, "planted");
      return took && platform::writeFully(fd, "written", 7);
    });
    QCOMPARE(contents(victim), QByteArray("victim"));
    if (written) {
      QVERIFY2(why.isEmpty(), qPrintable(why));
      QVERIFY(S_ISREG(lstatOf(path).st_mode));
      QCOMPARE(contents(path), QByteArray("written"));
    } else {
      QVERIFY2(why.contains(path), qPrintable(why));
      QCOMPARE(lstatOf(path).st_mode & S_IFMT, mode_t(taken == "link" ? S_IFLNK : S_IFREG));
      if (taken == "file")
        QCOMPARE(contents(path), QByteArray("planted"));
    }
    QCOMPARE(entries(folder), QStringList{"page.htm"});
  }

  // The temporary file's name is predictable: a file planted there is never
  // opened, and a replaced file's temporary is private from its first
  // moment, before it takes the old file's owner and mode.
  void temporaryFileIsNewAndPrivate_data()
  {
    QTest::addColumn<bool>("replacing");
    QTest::newRow("a new file") << false;
    QTest::newRow("a replaced file") << true;
  }
  void temporaryFileIsNewAndPrivate()
  {
    QFETCH(bool, replacing);
    const QString folder = freshFolder();
    const QString path = folder + "/page.htm";
    if (replacing)
      QVERIFY(put(path, "secret", 0600));
    // The serial of the next temporary file: one more than this write's.
    QString used;
    QVERIFY(platform::writeUserFile(folder + "/probe.htm", [&](int fd) {
              used = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
              return true;
            }).isEmpty());
    const QRegularExpressionMatch m = QRegularExpression("\\.new-(\\d+)-(\\d+)\\.tmp$").match(used);
    QVERIFY2(m.hasMatch(), qPrintable(used));
    const QString next =
        QStringLiteral(".new-%1-%2.tmp").arg(m.captured(1)).arg(m.captured(2).toInt() + 1);
    QVERIFY(put(folder + "/" + next, "planted", 0666));
    QCOMPARE(::link(native(folder + "/" + next).constData(), native(folder + "/kept").constData()),
             0);
    const fixtures::TemporaryModes made;
    platform::WriteOptions options;
    options.newMode = 0644;
    QVERIFY(platform::writeUserFile(path, QByteArray("written"), options).isEmpty());
    QCOMPARE(contents(path), QByteArray("written"));
    QCOMPARE(contents(folder + "/kept"), QByteArray("planted"));
    QCOMPARE(made.last(), replacing ? mode_t(0600) : mode_t(0644 & ~filecore::currentUmask()));
    QCOMPARE(lstatOf(path).st_mode & 07777,
             replacing ? mode_t(0600) : mode_t(0644 & ~filecore::currentUmask()));
  }

  // What a write of a program killed since left goes at the next write in
  // that folder, whichever program makes it: this user's, of its prefix,
  // of a process that is gone.
  void writerSweepsLeftoversWhereItWrites()
  {
    const QString folder = freshFolder();
    const QString dead = QStringLiteral(".new-%1-1.tmp").arg(m_dead);
    const QString live = QStringLiteral(".new-%1-999999.tmp").arg(::getpid());
    const QString otherPrefix = QStringLiteral(".slimwell-%1-1.tmp").arg(m_dead);
    for (const QString& name : {dead, live, otherPrefix})
      QVERIFY(put(folder + "/" + name, "half"));
    QVERIFY(platform::writeUserFile(folder + "/page.htm", QByteArray("page")).isEmpty());
    QCOMPARE(entries(folder), (QStringList{live, otherPrefix, "page.htm"}));
  }

  // Root acting for a user carries only that user's groups, and whose
  // rights it takes is the folder's owner's: never a third user's whose
  // link stands in the folder, never root's own groups.
  void rootTakesOnlyTheFolderOwnersRights()
  {
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QByteArray groups = platform::asUser(kOther, kOtherGroup, [] { return threadGroups(); });
    QCOMPARE(groups, QByteArray::number(kOtherGroup));
    const QString users = freshFolder();
    QCOMPARE(::chown(native(users).constData(), kOther, kOtherGroup), 0);
    const QString thirds = freshFolder();
    QCOMPARE(::chown(native(thirds).constData(), kThird, kThird), 0);
    const QString link = users + "/elsewhere";
    QVERIFY(QFile::link(thirds, link));
    QCOMPARE(::lchown(native(link).constData(), kThird, kThird), 0);
    QCOMPARE(platform::asFolderOwner(link + "/sub", [] { return filecore::actingUid(); }), kOther);
    const platform::UserFolder held = platform::UserFolder::open(users);
    QVERIFY(held.isValid());
    QCOMPARE(held.asOwner([] { return filecore::actingUid(); }), kOther);
  }

  // Root acting for a user is denied where the user's own link led it: the
  // writer's refusal names the link, where it leads and whose it is, not
  // only the system's words.
  void rootDeniedThroughTheUsersOwnLinkNamesIt_data()
  {
    QTest::addColumn<QString>("linkTo"); // folder, file
    QTest::addColumn<QString>("way");    // path, held folder
    for (const char* to : {"folder", "file"})
      for (const char* way : {"path", "held folder"})
        QTest::addRow("a link to a root-only %s, written by %s", to, way) << to << way;
  }
  void rootDeniedThroughTheUsersOwnLinkNamesIt()
  {
    QFETCH(QString, linkTo);
    QFETCH(QString, way);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString rootOnly = freshFolder(0755);
    QVERIFY(put(rootOnly + "/page.htm", "root's", 0644));
    const QString users = freshFolder();
    QCOMPARE(::chown(native(users).constData(), kOther, kOtherGroup), 0);
    const QString link = users + "/out";
    QVERIFY(QFile::link(linkTo == "folder" ? rootOnly : rootOnly + "/page.htm", link));
    QCOMPARE(::lchown(native(link).constData(), kOther, kOtherGroup), 0);
    const auto fill = [](int fd) { return platform::writeFully(fd, "user's", 6); };
    QString why;
    if (way == "path") {
      why = platform::writeUserFile(linkTo == "folder" ? link + "/page.htm" : link, fill);
    } else {
      const platform::UserFolder folder =
          platform::UserFolder::open(linkTo == "folder" ? link : users);
      QVERIFY(folder.isValid());
      why = folder.write(linkTo == "folder" ? "page.htm" : "out", fill);
    }
    QVERIFY2(why.contains(link) && why.contains(rootOnly) &&
                 why.contains(QString::fromStdString(filecore::userName(kOther))) &&
                 why.contains(qt_error_string(EACCES)),
             qPrintable(why));
    QCOMPARE(contents(rootOnly + "/page.htm"), QByteArray("root's"));
    QCOMPARE(entries(rootOnly), QStringList{"page.htm"});
  }

  // Root with a user's runtime folder makes the private temporary folder
  // there as that user, so the user's own programs take it afterwards.
  void rootMakesTheTemporaryFolderAsTheUser()
  {
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString runtime = freshFolder(0700);
    QCOMPARE(::chown(native(runtime).constData(), kOther, kOtherGroup), 0);
    const QByteArray savedTemp = qgetenv("VELMISH_TEMP_DIR");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
      qputenv("VELMISH_TEMP_DIR", savedTemp);
      qputenv("XDG_RUNTIME_DIR", savedRuntime);
    });
    qunsetenv("VELMISH_TEMP_DIR");
    qputenv("XDG_RUNTIME_DIR", native(runtime));
    const QString folder = platform::tempFolder();
    QCOMPARE(folder, runtime + "/velmish-tmp/");
    const struct stat st = lstatOf(runtime + "/velmish-tmp");
    QCOMPARE(st.st_uid, kOther);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& out) {
      if (!becomeOther())
        return 2;
      out = platform::tempFolder().toUtf8();
      return 0;
    });
    QCOMPARE(answer.status, 0);
    QCOMPARE(QString::fromUtf8(answer.output), folder);
    QCOMPARE(entries(runtime), QStringList{"velmish-tmp"});
  }

  // Root acting for a user, denied by the user's own read-only folder past
  // where their link leads: the folder's plain refusal, the path as typed;
  // the link is not blamed.
  void rootDeniedBeyondTheUsersLinkBlamesNoLink_data()
  {
    QTest::addColumn<QString>("way");
    QTest::newRow("by path") << "path";
    QTest::newRow("in the folder held") << "held";
    QTest::newRow("in a folder held beyond the link") << "own";
    QTest::newRow("in a folder made beyond the link") << "made";
    QTest::newRow("by path through a link to the denied folder itself") << "target";
  }
  void rootDeniedBeyondTheUsersLinkBlamesNoLink()
  {
    QFETCH(QString, way);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString users = freshFolder();
    const QString real = users + "/real";
    QVERIFY(QDir().mkpath(real + "/ro"));
    QVERIFY(QFile::link(real, users + "/l"));
    for (const QString& item : {users, real, real + "/ro", users + "/l"})
      QCOMPARE(::lchown(native(item).constData(), kOther, kOtherGroup), 0);
    QCOMPARE(::chmod(native(real + "/ro").constData(), 0555), 0);
    const auto fill = [](int fd) { return platform::writeFully(fd, "page", 4); };
    const QString typed = users + "/l/ro/x.htm";
    QString why;
    if (way == "path") {
      why = platform::writeUserFile(typed, fill);
    } else if (way == "held") {
      why = platform::UserFolder::open(users + "/l/ro").write("x.htm", fill);
    } else if (way == "own") {
      const platform::UserFolder ro =
          platform::UserFolder::open(users + "/l").ownFolder("ro", false);
      QVERIFY2(ro.isValid(), qPrintable(ro.error()));
      why = ro.write("x.htm", fill);
    } else if (way == "target") {
      // Denied right where the link leads: the link is named.
      QVERIFY(QFile::link(real + "/ro", users + "/to-ro"));
      QCOMPARE(::lchown(native(users + "/to-ro").constData(), kOther, kOtherGroup), 0);
      why = platform::writeUserFile(users + "/to-ro/x.htm", fill);
      QVERIFY2(why.startsWith(users + "/to-ro/x.htm cannot be written: the link " + users +
                              "/to-ro leads to " + real + "/ro and belongs to "),
               qPrintable(why));
      return;
    } else {
      const platform::UserFolder made =
          platform::UserFolder::open(users + "/l").makeFolder("ro2", 0555);
      QVERIFY2(made.isValid(), qPrintable(made.error()));
      why = made.write("x.htm", fill);
      QCOMPARE(why, users + "/l/ro2/x.htm cannot be written: " + qt_error_string(EACCES) + ".");
      return;
    }
    QCOMPARE(why, typed + " cannot be written: " + qt_error_string(EACCES) + ".");
    QCOMPARE(entries(real + "/ro"), QStringList());
  }

  // Out of descriptors, a failure names the item acted on, not the folder
  // the walk had reached ("/").
  void outOfDescriptorsNamesTheItem()
  {
    const QString folder = freshFolder();
    const QString file = folder + "/page.htm";
    const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& out) {
      const int held = openFolder(folder);
      const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      // Every descriptor below a low limit taken: the walk's first open fails.
      const rlimit low{64, 64};
      if (held < 0 || spare < 0 || ::setrlimit(RLIMIT_NOFILE, &low) != 0)
        return 2;
      while (::dup(spare) >= 0) {
      }
      if (errno != EMFILE)
        return 3;
      const auto fill = [](int fd) { return platform::writeFully(fd, "page", 4); };
      const QStringList files = {
          QString::fromStdString(
              filecore::walkTo(AT_FDCWD, native(file).toStdString()).result.file),
          QString::fromStdString(
              filecore::openFolder(AT_FDCWD, native(folder + "/deeper").toStdString(), true)
                  .result.file),
          QString::fromStdString(filecore::writeAt(held, "page.htm", fill).file),
          platform::writeUserFile(file, fill)};
      out = files.join('\n').toUtf8();
      return 0;
    });
    QCOMPARE(answer.status, 0);
    QCOMPARE(QString::fromUtf8(answer.output).split('\n'),
             (QStringList{
                 file, folder + "/deeper", file,
                 QStringLiteral("%1 cannot be written: %2.").arg(file, qt_error_string(EMFILE))}));
  }

  // The entries of a folder the walk holds: a private folder, a note added
  // to, a file read, entries removed, a lock. None is reached through
  // another user's link, and run as root in a user's folder each acts as
  // that user.
  void heldFolderEntriesGoByTheRule_data()
  {
    QTest::addColumn<QString>("entry"); // ownFolder, append, lock, removeWhere, read
    for (const char* entry : {"ownFolder", "append", "lock", "removeWhere", "read"})
      QTest::newRow(entry) << entry;
  }
  void heldFolderEntriesGoByTheRule()
  {
    QFETCH(QString, entry);
    if (!isRoot())
      QSKIP("Needs root to give links and folders to fixture users");
    // Another user's link in a shared folder: nothing is done through it.
    const QString shared = freshFolder(01777);
    const QString target = freshFolder(0777);
    QVERIFY(put(target + "/note", "theirs", 0666));
    const QString link = shared + "/od";
    QVERIFY(QFile::link(target, link));
    QCOMPARE(::lchown(native(link).constData(), kOther, kOtherGroup), 0);
    const auto act = [&](const platform::UserFolder& folder) -> QString {
      if (entry == "ownFolder") {
        QString why;
        return folder.ownFolder("private", true, &why).isValid() ? QString() : why;
      }
      if (entry == "append")
        return folder.append("note", "more");
      if (entry == "lock") {
        const int fd = folder.lock("host.lock");
        const QString why = fd < 0 ? qt_error_string(errno) : QString();
        if (fd >= 0)
          ::close(fd);
        return why;
      }
      if (entry == "removeWhere")
        return folder.removeWhere([](const QByteArray&, const struct stat&) { return true; }) > 0
                   ? QString()
                   : QStringLiteral("nothing removed");
      QByteArray bytes;
      QString why;
      return folder.read("note", &bytes, &why) ? QString() : why;
    };
    QVERIFY(!act(platform::UserFolder::open(link)).isEmpty());
    QCOMPARE(entries(target), QStringList{"note"});
    QCOMPARE(contents(target + "/note"), QByteArray("theirs"));
    if (entry == "lock")
      QCOMPARE(platform::lockInEvery({link}, "host.lock"), std::vector<int>());
    QCOMPARE(entries(target), QStringList{"note"});

    // In the user's own folder, as the user.
    const QString users = freshFolder(0700);
    QVERIFY(put(users + "/note", "user's", 0600));
    QCOMPARE(::chown(native(users + "/note").constData(), kOther, kOtherGroup), 0);
    QCOMPARE(::chown(native(users).constData(), kOther, kOtherGroup), 0);
    const QString why = act(platform::UserFolder::open(users));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    if (entry == "ownFolder")
      QCOMPARE(lstatOf(users + "/private").st_uid, kOther);
    if (entry == "append")
      QCOMPARE(contents(users + "/note"), QByteArray("user'smore"));
    if (entry == "lock")
      QCOMPARE(lstatOf(users + "/host.lock").st_uid, kOther);
    if (entry == "removeWhere")
      QCOMPARE(entries(users), QStringList());
  }

  // A private folder is the user's own, writable folder, held by the
  // descriptor it was judged on; anything else is refused and left as it is.
  void ownFolderTakesOnlyThePrivateFolder_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("make");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("missing, made") << "missing" << true << true << 0700;
    QTest::newRow("missing, only looked for") << "missing" << false << false << 0;
    QTest::newRow("open to others, narrowed") << "0755" << true << true << 0700;
    QTest::newRow("open to others, looked for") << "0755" << false << true << 0755;
    QTest::newRow("read-only, refused") << "0555" << true << false << 0555;
    QTest::newRow("a link to an own folder") << "link" << true << false << 0;
    QTest::newRow("a file") << "file" << true << false << 0;
    QTest::newRow("another user's") << "other" << true << false << 0755;
  }
  void ownFolderTakesOnlyThePrivateFolder()
  {
    QFETCH(QString, kind);
    QFETCH(bool, make);
    QFETCH(bool, taken);
    QFETCH(int, modeAfter);
    const QString folder = freshFolder();
    const QString own = folder + "/own";
    if (kind == "0755" || kind == "0555" || kind == "other") {
      QVERIFY(QDir().mkdir(own));
      QCOMPARE(::chmod(native(own).constData(), kind == "0555" ? 0555 : 0755), 0);
    }
    if (kind == "link") {
      QVERIFY(QDir().mkdir(folder + "/real"));
      QVERIFY(QFile::link(folder + "/real", own));
    }
    if (kind == "file")
      QVERIFY(put(own, "a file"));
    if (kind == "other") {
      if (!isRoot())
        QSKIP("Needs root to give a folder to another user");
      QCOMPARE(::chown(native(own).constData(), kOther, kOtherGroup), 0);
    }
    QString why;
    const platform::UserFolder held =
        platform::UserFolder::open(folder).ownFolder("own", make, &why);
    QCOMPARE(held.isValid(), taken);
    if (!taken && kind != "missing")
      QVERIFY2(why.contains(own), qPrintable(why));
    if (modeAfter)
      QCOMPARE(int(lstatOf(own).st_mode & 07777), modeAfter);
    if (kind == "link")
      QCOMPARE(entries(folder + "/real"), QStringList());
    if (taken)
      QVERIFY(
          held.write("kept", [](int fd) { return platform::writeFully(fd, "x", 1); }).isEmpty());
    if (taken)
      QCOMPARE(contents(own + "/kept"), QByteArray("x"));
  }

  void heldFolderIsTheOneMade()
  {
    const QString folder = freshFolder();
    const int dir = openFolder(folder);
    QVERIFY(dir >= 0);
    const int held = platform::makeHeldFolder(dir, "copy", 0700);
    QVERIFY(held >= 0);
    // Its mode and entries go through the descriptor, wherever the name is.
    QCOMPARE(::rename(native(folder + "/copy").constData(), native(folder + "/moved").constData()),
             0);
    QVERIFY(QFile::link(folder + "/elsewhere", folder + "/copy"));
    QCOMPARE(::fchmod(held, 0750), 0);
    QVERIFY(platform::writeUserFileAt(held, "a.gif", [](int fd) {
              return platform::writeFully(fd, "gif", 3);
            }).isEmpty());
    ::close(held);
    QCOMPARE(contents(folder + "/moved/a.gif"), QByteArray("gif"));
    QCOMPARE(lstatOf(folder + "/moved").st_mode & 07777, mode_t(0750));
    // A name already taken is not made, nor held.
    errno = 0;
    QCOMPARE(platform::makeHeldFolder(dir, "moved", 0700), -1);
    QCOMPARE(errno, EEXIST);
    ::close(dir);
  }
};

VELMISH_TEST_MAIN(UserFilesTest)
#include "UserFilesTest.moc"
