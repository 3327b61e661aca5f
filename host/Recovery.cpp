#include "Recovery.h"

#include "Leftovers.h"

#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The folder dir of this user alone, held by the writer's walk (its parents
// made as needed where they are the user's own places): run as root in a
// user's home, made as that user. Invalid, with why, when it is anything
// else: a link, a file, another user's folder, or one the user made
// read-only. The access of others is taken away; the user's own is left as
// they set it. Without make, an existing folder is only looked for.
platform::UserFolder privateFolder(const QString& dir, bool makeParents, bool make, QString* why)
{
  const QFileInfo info(dir);
  const QString parentPath = info.absolutePath();
  const platform::UserFolder parent = makeParents && make
                                          ? platform::UserFolder::make(parentPath, why)
                                          : platform::UserFolder::open(parentPath, why);
  if (!parent.isValid())
    return platform::UserFolder();
  return parent.ownFolder(QFile::encodeName(info.fileName()), make, why);
}

// The failures met, one sentence each, as one text.
QString sentences(QStringList failures)
{
  for (QString& failure : failures)
    if (!failure.endsWith(QLatin1Char('.')))
      failure += QLatin1Char('.');
  return failures.join(QLatin1Char(' '));
}

// What of a document's name goes into its recovery file's name: no line
// break or other control character (the names are noted one a line), no
// leading dot (a hidden file is never named back).
QString plainPart(QString part)
{
  for (QChar& c : part) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      c = QLatin1Char('_');
  }
  while (part.startsWith(QLatin1Char('.')))
    part.remove(0, 1);
  return part;
}

// The longest start of text that takes at most bytes bytes in a file name,
// never cutting a character in two.
QString cutToBytes(const QString& text, qsizetype bytes)
{
  qsizetype used = 0;
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype step = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const qsizetype size = QFile::encodeName(text.mid(i, step)).size();
    if (used + size > bytes)
      break;
    used += size;
    i += step;
  }
  return text.left(i);
}

} // namespace

QString recoveryName(const QString& documentPath, const QString& stamp, int n)
{
  const QFileInfo document(documentPath);
  QString stem = plainPart(document.completeBaseName());
  QString suffix = plainPart(document.suffix());
  if (documentPath.isEmpty() || stem.isEmpty())
    stem = QStringLiteral("Untitled");
  // A suffix too long to be one is no suffix: the page is kept as a page.
  if (suffix.isEmpty() || QFile::encodeName(suffix).size() > 16)
    suffix = QStringLiteral("htm");
  const QString tail = QStringLiteral("-recovered-%1%2.%3")
                           .arg(stamp, n > 1 ? QStringLiteral("-%1").arg(n) : QString(), suffix);
  // Shortened to fit a file name, never refused for its length.
  return cutToBytes(stem, NAME_MAX - QFile::encodeName(tail).size()) + tail;
}

namespace {

// Writes bytes to a new file in the folder held named after the document,
// readable by the user alone, through the writer every program uses; its
// path (in dir, the folder's name as asked), or empty with why.
QString keepIn(const platform::UserFolder& folder, const QString& dir, const QString& documentPath,
               const QByteArray& bytes, const QDateTime& at, QString* why)
{
  const QString stamp = at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // A name of its own: an earlier recovery file is never replaced, also not
  // one that took the name while this one was written.
  QString name;
  platform::WriteOptions options;
  options.newMode = 0600;
  options.keepMode = false;
  *why = QStringLiteral("Cannot keep the document in %1: every recovery name is taken.").arg(dir);
  for (int n = 1; n <= 100; ++n) {
    name = recoveryName(documentPath, stamp, n);
    const QByteArray native = QFile::encodeName(name);
    struct stat st;
    if (::fstatat(folder.descriptor(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
      continue;
    bool taken = false;
    const QString failure = folder.replace(
        native,
        [&](int fd) {
          taken = st.st_nlink != 0;
          return !taken && platform::writeFully(fd, bytes.constData(), bytes.size());
        },
        options, &st);
    if (taken)
      continue;
    *why = failure.isEmpty()
               ? QString()
               : QStringLiteral("Cannot keep the document in %1: %2.").arg(dir, failure);
    break;
  }
  return why->isEmpty() ? dir + QLatin1Char('/') + name : QString();
}

} // namespace

QString userRuntimeFolder()
{
  const QString fixed = qEnvironmentVariable("VELMISH_RUNTIME_DIR");
  return fixed.isEmpty() ? QStringLiteral("/run/user/%1").arg(::geteuid()) : fixed;
}

QStringList places(const QString& appFolder, const QString& userRuntime)
{
  const QString host = QFileInfo(appFolder).fileName();
  QStringList list;
  const QString state = stateHome();
  if (!state.isEmpty())
    list << state + QStringLiteral("/Velmish/") + host + QStringLiteral("/recovery");
  list << appFolder + QStringLiteral("/recovery");
  const QString name = QStringLiteral("/") + host + QStringLiteral("-recovery");
  // An unset variable gives no place at all, never "/".
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty())
    list << QDir::cleanPath(runtime) + name;
  // The user's runtime folder as well, whatever the environment: a start
  // under sudo or from another session finds what was kept there.
  const QString own = QDir::cleanPath(userRuntime);
  struct stat st;
  if (!own.isEmpty() && ::lstat(QFile::encodeName(own).constData(), &st) == 0 &&
      S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && !list.contains(own + name))
    list << own + name;
  list << QDir::tempPath() + QStringLiteral("/%1-recovery-%2").arg(host).arg(::geteuid());
  return list;
}

QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error, const QString& userRuntime, const QDateTime& at)
{
  const QDateTime when = at.isValid() ? at : QDateTime::currentDateTime();
  const QStringList all = places(appFolder, userRuntime);
  QStringList failures;
  QString path;
  QString dir;
  platform::UserFolder folder;
  for (int i = 0; i < all.size() && path.isEmpty(); ++i) {
    dir = all.at(i);
    // The first two are the user's own trees; the others lie in shared
    // folders, where only the one folder is made.
    QString why;
    folder = privateFolder(dir, i < 2, true, &why);
    if (!folder.isValid()) {
      failures << why;
      continue;
    }
    path = keepIn(folder, dir, documentPath, bytes, when, &why);
    if (path.isEmpty())
      failures << why;
  }
  *error = sentences(failures);
  if (path.isEmpty())
    return QString();
  // The text is kept all the same when this fails; the next start just
  // cannot name it.
  const QString noted =
      folder.append(noteName, QFile::encodeName(QFileInfo(path).fileName()) + '\n');
  if (!noted.isEmpty()) {
    failures << QStringLiteral("Cannot note %1: %2").arg(path, noted);
    *error = sentences(failures);
  }
  return path;
}

QStringList takeKept(const QString& appFolder, const QString& userRuntime)
{
  QList<std::pair<struct timespec, QString>> kept;
  for (const QString& dir : places(appFolder, userRuntime)) {
    // A folder of that name that is not the user's own names nothing.
    const platform::UserFolder folder = privateFolder(dir, false, false, nullptr);
    if (!folder.isValid())
      continue;
    // What a write cut short left there goes.
    folder.sweep(writerLeftovers());
    QByteArray bytes;
    if (!folder.read(noteName, &bytes, nullptr))
      continue;
    folder.removeWhere([](const QByteArray& name, const struct stat&) { return name == noteName; });
    for (const QByteArray& line : bytes.split('\n')) {
      // Only a plain name of this folder, whatever the note holds.
      if (line.isEmpty() || line.contains('/') || line.startsWith('.'))
        continue;
      struct stat st;
      if (::fstatat(folder.descriptor(), line.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      const QString path =
          QFileInfo(dir + QLatin1Char('/') + QFile::decodeName(line)).absoluteFilePath();
      if (std::none_of(kept.begin(), kept.end(), [&](const auto& k) { return k.second == path; }))
        kept.append({st.st_mtim, path});
    }
  }
  // Newest first: the last end's text is the one most likely wanted.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
                                            : a.first.tv_nsec > b.first.tv_nsec;
  });
  QStringList paths;
  for (const auto& k : kept)
    paths << k.second;
  return paths;
}

} // namespace recovery
