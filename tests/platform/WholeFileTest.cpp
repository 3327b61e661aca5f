/*
 * Tests readWholeFile and openRegularFile. Sparse files of several sizes, up to maxWholeFileSize,
 * must be read whole as zero bytes with their stat filled in. A missing path, a FIFO, links to
 * devices, a folder and a file one byte over the cap must each be refused with a given errno code
 * and a message that names both the reason and the path. Each row works on its own fresh path
 * under TestEnvironment::root().
 */
#include "NotARegularFile.h"
#include "TestEnvironment.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::maxWholeFileSize;
using platform::readWholeFile;

class WholeFileTest : public QObject {
  Q_OBJECT

  int m_files = 0;
  // The counter gives every call a new name, so no row meets a file that an earlier row left
  // behind.
  QString freshPath() { return TestEnvironment::root() + QStringLiteral("/file%1").arg(++m_files); }

  static void make(const QString& path, qint64 size)
  {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    // The extended part is a hole, so every byte reads back as zero, which readsRegularFiles
    // counts.
    QCOMPARE(::ftruncate(fd, off_t(size)), 0); // sparse: no disk is used
    ::close(fd);
  }

private slots:
  void readsRegularFiles_data()
  {
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(5);
    QTest::newRow("larger than one read") << qint64(200000);
    QTest::newRow("exactly the cap") << maxWholeFileSize;
  }
  void readsRegularFiles()
  {
    QFETCH(qint64, size);
    const QString path = freshPath();
    make(path, size);
    // The buffer starts with nine bytes, so a read that appended instead of replacing would fail
    // the size check, most plainly in the empty row.
    QByteArray bytes("left over");
    QString error;
    struct stat st;
    QVERIFY2(readWholeFile(path, bytes, &error, nullptr, &st), qPrintable(error));
    QCOMPARE(bytes.size(), size);
    QCOMPARE(qint64(st.st_size), size);
    QVERIFY(bytes.count('\0') == size);
  }

  void refusesWhatIsNotARegularFileOfSaneSize_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("why");
    QTest::newRow("missing") << "missing" << ENOENT << "cannot be opened";
    QTest::newRow("FIFO without a writer") << "fifo" << EINVAL << "not a regular file";
    QTest::newRow("link to /dev/zero") << "/dev/zero" << EINVAL << "not a regular file";
    QTest::newRow("link to /dev/urandom") << "/dev/urandom" << EINVAL << "not a regular file";
    QTest::newRow("folder") << "folder" << EINVAL << "not a regular file";
    QTest::newRow("one byte over the cap") << "huge" << EFBIG << "too large";
  }
  void refusesWhatIsNotARegularFileOfSaneSize()
  {
    QFETCH(QString, kind);
    QFETCH(int, code);
    QFETCH(QString, why);
    const QString path = freshPath();
    // For "missing" nothing is made, so opening the path fails with ENOENT.
    if (kind != "missing")
      QVERIFY(makeNotARegularFile(kind, path));
    QByteArray bytes("left over");
    QString error;
    int errorCode = 0;
    QVERIFY(!readWholeFile(path, bytes, &error, &errorCode));
    QCOMPARE(errorCode, code);
    QVERIFY2(error.contains(why) && error.contains(path), qPrintable(error));
    // openRegularFile must refuse the same paths too, returning a negative value.
    QVERIFY(platform::openRegularFile(path, nullptr) < 0);
  }
};

VELMISH_TEST_MAIN(WholeFileTest)
#include "WholeFileTest.moc"
