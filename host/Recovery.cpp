#include "Recovery.h"

#include "Leftovers.h"

#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {

namespace {

// Hidden, so the folder shows the kept pages alone.
const char noteName[] = ".kept-since-last-start";

QString stateHome()
{
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (!state.isEmpty())
    return state;
  const QString home = QDir::homePath();
  return home.isEmpty() ? QString() : home + QStringLiteral("/.local/state");
}

// Makes dir a folder of this user alone (its parents as needed where they
// are the user's own places); false when it is anything else: a link, a
// file, another user's folder.
bool makePrivateFolder(const QString& dir, bool makeParents)
{
  const QByteArray native = QFile::encodeName(dir);
  if (makeParents)
    QDir().mkpath(QFileInfo(dir).absolutePath());
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    return false;
  struct stat st;
  return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() &&
         ((st.st_mode & 0077) == 0 || ::chmod(native.constData(), 0700) == 0);
}

// Writes bytes to a new file in dir named after the document, readable by
// the user alone, through the writer every program uses; its path, or empty
// with why.
QString keepIn(const QString& dir, const QString& documentPath, const QByteArray& bytes,
               QString* why)
{
  const QFileInfo document(documentPath);
  const QString stem =
      documentPath.isEmpty() ? QStringLiteral("Untitled") : document.completeBaseName();
  const QString suffix = document.suffix().isEmpty() ? QStringLiteral("htm") : document.suffix();
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const int dirfd = ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    *why = QStringLiteral("Cannot use the folder %1: %2").arg(dir, qt_error_string(errno));
    return QString();
  }
  // A name of its own: an earlier recovery file is never replaced.
  QString name;
  struct stat st;
  for (int n = 1; n < 100; ++n) {
    name = QStringLiteral("%1-recovered-%2%3.%4")
               .arg(stem, stamp, n > 1 ? QStringLiteral("-%1").arg(n) : QString(), suffix);
    if (::fstatat(dirfd, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT)
      break;
  }
  platform::WriteOptions options;
  options.newMode = 0600;
  options.keepMode = false;
  *why = platform::writeUserFileAt(
      dirfd, QFile::encodeName(name),
      [&](int fd) { return platform::writeFully(fd, bytes.constData(), bytes.size()); }, options);
  ::close(dirfd);
  return why->isEmpty() ? dir + QLatin1Char('/') + name : QString();
}

} // namespace

QStringList places(const QString& appFolder)
{
  const QString host = QFileInfo(appFolder).fileName();
  QStringList list;
  const QString state = stateHome();
  if (!state.isEmpty())
    list << state + QStringLiteral("/Velmish/") + host + QStringLiteral("/recovery");
  list << appFolder + QStringLiteral("/recovery");
  // An unset variable gives no place at all, never "/".
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty())
    list << runtime + QStringLiteral("/") + host + QStringLiteral("-recovery");
  list << QDir::tempPath() + QStringLiteral("/%1-recovery-%2").arg(host).arg(::geteuid());
  return list;
}

QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error)
{
  const QStringList all = places(appFolder);
  QStringList failures;
  QString path;
  QString dir;
  for (int i = 0; i < all.size() && path.isEmpty(); ++i) {
    dir = all.at(i);
    // The first two are the user's own trees; the others lie in shared
    // folders, where only the one folder is made.
    if (!makePrivateFolder(dir, i < 2)) {
      failures << QStringLiteral("Cannot use the folder %1").arg(dir);
      continue;
    }
    QString why;
    path = keepIn(dir, documentPath, bytes, &why);
    if (path.isEmpty())
      failures << why;
  }
  *error = failures.join(QStringLiteral("; "));
  if (path.isEmpty())
    return QString();
  QFile note(dir + QLatin1Char('/') + QLatin1String(noteName));
  if (!note.open(QIODevice::WriteOnly | QIODevice::Append) ||
      note.write(QFile::encodeName(QFileInfo(path).fileName()) + '\n') < 0) {
    // The text is kept all the same; the next start just cannot name it.
    failures << QStringLiteral("Cannot note %1: %2").arg(path, note.errorString());
    *error = failures.join(QStringLiteral("; "));
  }
  return path;
}

QStringList takeKept(const QString& appFolder)
{
  QStringList kept;
  for (const QString& dir : places(appFolder)) {
    // A folder of that name that is not the user's own names nothing.
    struct stat st;
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    // What a write cut short left there goes.
    const int dirfd =
        ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
      platform::sweepLeftovers(dirfd, writerLeftovers());
      ::close(dirfd);
    }
    const QString notePath = dir + QLatin1Char('/') + QLatin1String(noteName);
    QByteArray bytes;
    QString why;
    if (!platform::readWholeFile(notePath, bytes, &why))
      continue;
    QFile::remove(notePath);
    for (const QByteArray& line : bytes.split('\n')) {
      // Only a plain name of this folder, whatever the note holds.
      const QString name = QFile::decodeName(line);
      if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        continue;
      const QString path = dir + QLatin1Char('/') + name;
      if (QFileInfo(path).isFile() && !kept.contains(path))
        kept << path;
    }
  }
  return kept;
}

} // namespace recovery
