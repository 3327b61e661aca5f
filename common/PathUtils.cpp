#include "common/PathUtils.h"

#include "common/RecentFiles.h"
#include "common/Resources.h"
#include "common/TextUtils.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPosixPath(const QString& s)
{
  return s.startsWith(QLatin1Char('/'));
}

bool hasDrive(const QString& s)
{
  return s.size() >= 2 && s[1] == QLatin1Char(':');
}

// Case matters on POSIX paths only.
Qt::CaseSensitivity caseFor(const QString& path)
{
  return isPosixPath(path) ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The folder part through the last separator ("\", "/" or ":"), and the rest.
qsizetype lastSeparator(const QString& path)
{
  for (qsizetype i = path.size() - 1; i >= 0; --i) {
    const QChar c = path[i];
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':'))
      return i;
  }
  return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Whole files

QByteArray LoadStringFromFile(const QString& fileName)
{
  // Only a regular file of sane size is read: a FIFO would hang the read and
  // a device such as /dev/zero would never end.
  QString why;
  int errorCode = 0;
  const int fd = platform::openRegularFile(fileName, &why, &errorCode);
  if (fd < 0)
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(fileName, platform::wholeFileFailure(errorCode)));
  ::close(fd);
  QByteArray data;
  if (!platform::readWholeFile(fileName, data, &why)) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("An error occurred while reading %1\n\n%2").arg(fileName, why));
    return QByteArray();
  }
  return data;
}

void SaveStringToFile(const QString& fileName, const QByteArray& text)
{
  // Through the one writer of users' files: never through another's link,
  // the owner and mode of a replaced file kept.
  int error = 0;
  const QString why = platform::writeUserFile(fileName, [&](int fd) {
    const bool ok = platform::writeFully(fd, text.constData(), text.size());
    error = ok ? 0 : errno;
    return ok;
  });
  if (!why.isEmpty())
    throw EInOutError(error ? error : EIO, why);
}

void SaveStringToFile(const QString& fileName, const QString& text)
{
  SaveStringToFile(fileName, text.toUtf8());
}

QString GetTempFolder()
{
  return platform::tempFolder();
}

QString GetAppFolder()
{
  QString folder = platform::programFolder();
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}

QString GetAppDataFolder()
{
  QString folder = platform::userDataFolder();
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  return folder;
}

void ListSubfolders(const QString& folder, QStringList& list, bool recurse)
{
  // Hidden folders are left out (QDir::Hidden not asked for), links too.
  const QStringList names =
      QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
  for (const QString& name : names) {
    const QString path = JoinPath(folder, name);
    list << path;
    if (recurse)
      ListSubfolders(path, list, true);
  }
}

void DeleteFiles(const QString& mask, bool recurse)
{
  BusyCursor();
  const qsizetype cut = lastSeparator(mask);
  const QString folder = cut >= 0 ? mask.left(cut + 1) : QStringLiteral(".");
  QString pattern = cut >= 0 ? mask.mid(cut + 1) : mask;
  if (pattern == QLatin1String("*.*"))
    pattern = QStringLiteral("*"); // as the system's wildcards: also names without a dot
  // Case does not matter, as in the system's wildcards; hidden names are
  // left alone.
  const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                 QRegularExpression::CaseInsensitiveOption);
  // Removed in the folder the writer's walk holds: run as root in a user's
  // folder, with that user's rights.
  const platform::UserFolder held = platform::UserFolder::open(folder);
  held.removeWhere([&](const QByteArray& name, const struct stat& st) {
    if (name.startsWith('.'))
      return false;
    // Plain files and links to them matching; with recurse every folder and
    // link to one as well. A link goes itself, never what it leads to.
    const bool link = S_ISLNK(st.st_mode);
    struct stat to {};
    const bool toFolder =
        link && ::fstatat(held.descriptor(), name.constData(), &to, 0) == 0 && S_ISDIR(to.st_mode);
    if (recurse && (S_ISDIR(st.st_mode) || toFolder))
      return true;
    return (S_ISREG(st.st_mode) || (link && !toFolder)) &&
           match.match(QFile::decodeName(name)).hasMatch();
  });
  NormalCursor();
}

// ---------------------------------------------------------------------------
// Resources

QString FindResourcePath(const QString& resName, const QString& resType)
{
  // A resource filed under its type's folder wins over one of the same name
  // elsewhere.
  if (!resType.isEmpty()) {
    const QString typed = resources::findResource(resType + QLatin1Char('/') + resName);
    if (!typed.isEmpty())
      return typed;
  }
  return resources::findResource(resName);
}

bool ExtractResourceToFile(const QString& fileName, const QString& resName, const QString& resType)
{
  const qsizetype cut = lastSeparator(fileName);
  const QString folder = cut >= 0 ? fileName.left(cut + 1) : QString();
  // Made by the writer's walk: run as root with a user's HOME, what is made
  // in the user's folder is theirs, and nothing is made beyond a link the
  // rule refuses.
  QString why;
  if (folder.isEmpty() || !platform::UserFolder::make(folder, &why).isValid())
    throw std::runtime_error(
        (why.isEmpty() ? QStringLiteral("Unable to create directory") : why).toStdString());
  try {
    const QString path = FindResourcePath(resName, resType);
    QFile res(path);
    if (path.isEmpty() || !res.open(QIODevice::ReadOnly))
      throw resources::ResourceNotFound(resName);
    SaveStringToFile(fileName, res.readAll());
    return true;
  } catch (const std::exception& e) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("An error occurred while trying to extract %1 to %2.\n\n%3")
            .arg(resName, fileName, QString::fromStdString(e.what())));
    return false;
  }
}

// ---------------------------------------------------------------------------
// Paths and URLs

QString JoinPath(const QString& folder, const QString& name)
{
  if (folder.isEmpty())
    return name;
  const QChar sep = folder.contains(QLatin1Char('\\')) ? QLatin1Char('\\') : QLatin1Char('/');
  QString f = folder;
  QString n = name;
  if (f.endsWith(QLatin1Char('\\')) || f.endsWith(QLatin1Char('/')))
    f.chop(1);
  if (n.startsWith(QLatin1Char('\\')) || n.startsWith(QLatin1Char('/')))
    n.remove(0, 1);
  return f + sep + n;
}

bool IsLocalPath(const QString& s)
{
  if (s.contains(QLatin1String("//")))
    return false;
  return s.contains(QLatin1Char(':')) || isPosixPath(s);
}

QString FileNameToUrl(const QString& path)
{
  if (!IsLocalPath(path))
    return path;
  if (isPosixPath(path))
    return QStringLiteral("file://") + path;
  QString rest = path.mid(2);
  rest.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return QStringLiteral("file:///") + path.left(1) + QLatin1Char('|') + rest;
}

QString UrlToFileName(const QString& url)
{
  const QString t = TrimQuotes(url);
  const qsizetype p = t.indexOf(QLatin1String("///"));
  const QString rest = p >= 0 ? t.mid(p + 3) : t;
  const bool driveForm = (rest.size() >= 2 && rest[0].isLetter() &&
                          (rest[1] == QLatin1Char('|') || rest[1] == QLatin1Char(':'))) ||
                         rest.contains(QLatin1Char('\\')) || rest.contains(QLatin1Char('|'));
  if (driveForm) {
    QString out = rest;
    out.replace(QLatin1Char('/'), QLatin1Char('\\'));
    out.replace(QLatin1Char('|'), QLatin1Char(':'));
    return out;
  }
  if (p >= 0)
    return QLatin1Char('/') + rest;
  return rest;
}

QString MakeRelativePath(const QString& baseFile, const QString& target)
{
  if (baseFile.isEmpty())
    return target;
  if (target.isEmpty())
    return QString();
  QString base = baseFile;
  if (base.endsWith(QLatin1Char('\\')) || base.endsWith(QLatin1Char(':')) ||
      base.endsWith(QLatin1Char('/')))
    base = JoinPath(base, QStringLiteral("dummy.dum"));
  const QChar sep = base.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
  const QChar other = sep == QLatin1Char('/') ? QLatin1Char('\\') : QLatin1Char('/');
  QString b = base;
  QString t = target;
  b.replace(other, sep);
  t.replace(other, sep);

  const bool posix = isPosixPath(b);
  const Qt::CaseSensitivity cs = caseFor(b);
  if (posix) {
    if (!isPosixPath(t))
      return target;
  } else if (!(b.size() > 1 && t.size() > 1 &&
               QStringView(b).left(2).compare(QStringView(t).left(2), Qt::CaseInsensitive) == 0)) {
    return target;
  }

  // Drop the longest common leading part that ends with a separator.
  qsizetype i = 0;
  qsizetype cutAt = 0;
  while (i < b.size() && i < t.size() &&
         QStringView(b).mid(i, 1).compare(QStringView(t).mid(i, 1), cs) == 0) {
    if (b[i] == sep)
      cutAt = i + 1;
    ++i;
  }
  b = b.mid(cutAt);
  t = t.mid(cutAt);

  const qsizetype ups = b.count(sep);
  QString prefix;
  for (qsizetype k = 0; k < ups; ++k)
    prefix += QStringLiteral("..") + sep;
  return prefix + t;
}

QString ResolveRelativePath(const QString& baseFile, const QString& relPath)
{
  // The base decides the form: a POSIX base resolves with "/", a drive-letter
  // (or folder-less) base with "\" as the saved files were written.
  const bool posix = isPosixPath(baseFile);
  const QChar sep = posix ? QLatin1Char('/') : QLatin1Char('\\');
  const QChar other = posix ? QLatin1Char('\\') : QLatin1Char('/');
  QString rel = relPath;
  rel.replace(other, sep);
  rel = TrimQuotes(rel);
  if (hasDrive(rel))
    return rel;
  if (posix && isPosixPath(rel))
    return rel;

  auto folderPart = [](const QString& s) {
    const qsizetype p = lastSeparator(s);
    return p >= 0 ? s.left(p + 1) : QString();
  };
  QString basePath = folderPart(baseFile);
  QString relDir = folderPart(rel);
  const QString name = rel.mid(relDir.size());
  const QString sepText(sep);
  while (relDir.startsWith(QLatin1String(".."))) {
    relDir = relDir.mid(3);
    const int p = LastPosFrom(0, basePath, sepText);
    basePath = p > 0 ? basePath.left(p) : QString();
  }
  return JoinPath(basePath, JoinPath(relDir, name));
}
