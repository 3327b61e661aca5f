#include "Recovery.h"

#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace recovery {

QString folder(const QString& appFolder)
{
  return appFolder + QStringLiteral("/recovery");
}

namespace {

// Hidden, so the folder shows the kept pages alone.
const char noteName[] = ".kept-since-last-start";

// Creates path, which must not exist yet (nor be a link), readable by the
// user alone; -1 when it cannot.
int createNew(const QString& path)
{
  return ::open(QFile::encodeName(path).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Writes bytes to a new file in dir named after the document; its path, or
// empty with why. Where others may write too (random is set), the name
// carries a random part, so no name made ready beforehand is taken.
QString keepIn(const QString& dir, const QString& documentPath, const QByteArray& bytes,
               bool random, QString* why)
{
  const QFileInfo document(documentPath);
  const QString stem =
      documentPath.isEmpty() ? QStringLiteral("Untitled") : document.completeBaseName();
  const QString suffix = document.suffix().isEmpty() ? QStringLiteral("htm") : document.suffix();
  QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (random)
    stamp += QStringLiteral("-%1").arg(QRandomGenerator::global()->generate64(), 16, 16,
                                       QLatin1Char('0'));
  QString path;
  int fd = -1;
  for (int n = 1; fd < 0 && n < 100; ++n) {
    path = QStringLiteral("%1/%2-recovered-%3%4.%5")
               .arg(dir, stem, stamp, n > 1 ? QStringLiteral("-%1").arg(n) : QString(), suffix);
    fd = createNew(path);
    if (fd < 0 && errno != EEXIST)
      break;
  }
  if (fd < 0) {
    *why = QStringLiteral("Cannot write %1: %2").arg(path, qt_error_string(errno));
    return QString();
  }
  const bool written =
      platform::writeFully(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
  const int cause = errno;
  if (::close(fd) != 0 || !written) {
    *why =
        QStringLiteral("Cannot write %1: %2").arg(path, qt_error_string(written ? errno : cause));
    ::unlink(QFile::encodeName(path).constData());
    return QString();
  }
  return path;
}

} // namespace

QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error)
{
  const QString dir = folder(appFolder);
  QStringList failures;
  QString path;
  if (!QDir().mkpath(dir)) {
    failures << QStringLiteral("Cannot make the folder %1").arg(dir);
  } else {
    QString why;
    path = keepIn(dir, documentPath, bytes, false, &why);
    if (path.isEmpty())
      failures << why;
  }
  if (path.isEmpty()) {
    // The host's own folder cannot take it: another private place, the
    // session's runtime folder, else the temporary folder.
    const QStringList places{qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath()};
    for (const QString& place : places) {
      // An unset or unusable variable gives no place at all, never "/".
      if (place.isEmpty())
        continue;
      QString why;
      path = keepIn(place, documentPath, bytes, true, &why);
      if (!path.isEmpty())
        break;
      failures << why;
    }
    if (path.isEmpty()) {
      *error = failures.join(QStringLiteral("; "));
      return QString();
    }
    // The note lives in the host's folder, which took nothing: the path is
    // said now instead.
    return path;
  }
  QFile note(dir + QLatin1Char('/') + QLatin1String(noteName));
  if (!note.open(QIODevice::WriteOnly | QIODevice::Append) ||
      note.write(QFile::encodeName(QFileInfo(path).fileName()) + '\n') < 0) {
    // The text is kept all the same; the next start just cannot name it.
    *error = QStringLiteral("Cannot note %1: %2").arg(path, note.errorString());
  }
  return path;
}

QStringList takeKept(const QString& appFolder)
{
  const QString dir = folder(appFolder);
  const QString notePath = dir + QLatin1Char('/') + QLatin1String(noteName);
  QByteArray bytes;
  QString why;
  if (!platform::readWholeFile(notePath, bytes, &why))
    return {};
  QFile::remove(notePath);
  QStringList kept;
  for (const QByteArray& line : bytes.split('\n')) {
    // Only a plain name of this folder, whatever the note holds.
    const QString name = QFile::decodeName(line);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
      continue;
    const QString path = dir + QLatin1Char('/') + name;
    if (QFileInfo(path).isFile() && !kept.contains(path))
      kept << path;
  }
  return kept;
}

} // namespace recovery
