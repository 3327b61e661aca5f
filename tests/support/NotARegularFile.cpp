/*
 * Creates fixtures a whole-file reader must refuse, and supplies data rows naming the word each
 * refusal should contain.
 */
#include "NotARegularFile.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool makeNotARegularFile(const QString& kind, const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  if (kind == QLatin1String("fifo"))
    return ::mkfifo(native.constData(), 0600) == 0;
  if (kind == QLatin1String("folder"))
    return QDir().mkdir(path);
  if (kind == QLatin1String("huge")) {
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
      return false;
    // One byte over platform::maxWholeFileSize; ftruncate extends without writing, so the file
    // stays sparse.
    const bool sized = ::ftruncate(fd, platform::maxWholeFileSize + 1) == 0;
    ::close(fd);
    return sized;
  }
  // Any other kind is taken as a link target, so kind "/dev/zero" makes path a symbolic link to
  // /dev/zero.
  return QFile::link(kind, path);
}

void addNotARegularFileRows()
{
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("why");
  // Each row's kind matches a case above; only the oversize row expects "too large".
  QTest::newRow("FIFO") << "fifo"
                        << "not a regular file";
  QTest::newRow("link to /dev/zero") << "/dev/zero"
                                     << "not a regular file";
  QTest::newRow("link to /dev/urandom") << "/dev/urandom"
                                        << "not a regular file";
  QTest::newRow("folder") << "folder"
                          << "not a regular file";
  QTest::newRow("over the size cap") << "huge"
                                     << "too large";
}
