#include "platform/Folders.h"

#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString envPath(const char* name)
{
  return QString::fromLocal8Bit(qgetenv(name));
}

// A folder is private when it is a real directory (not a link) owned by us;
// it is then narrowed to mode 0700. Anything else is refused.
bool makePrivateFolder(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0) {
    if (errno != ENOENT)
      return false;
    const QFileInfo info(path);
    if (!UserFolder::make(info.absolutePath()).isValid())
      return false;
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
      return false;
    if (::lstat(native.constData(), &st) != 0)
      return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
    return false;
  return true;
}

QString withSlash(const QString& path)
{
  return path.endsWith('/') ? path : path + '/';
}

} // namespace

QString programFolder()
{
  if (QCoreApplication::instance())
    return QCoreApplication::applicationDirPath();
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

QString dataPath(const QString& relative)
{
  const QString beside = QDir(programFolder()).filePath(relative);
  if (QFileInfo::exists(beside))
    return beside;
  // Test programs live apart from the programs whose data they read.
  const QString bin = envPath("VELMISH_BIN_DIR");
  if (!bin.isEmpty()) {
    const QString inBin = QDir(bin).filePath(relative);
    if (QFileInfo::exists(inBin))
      return inBin;
  }
  const QString installed =
      QDir::cleanPath(programFolder() + QStringLiteral("/../share/velmish/") + relative);
  if (QFileInfo::exists(installed))
    return installed;
  const QString shared = QStandardPaths::locate(
      QStandardPaths::GenericDataLocation, QStringLiteral("velmish/") + relative,
      QStandardPaths::LocateFile | QStandardPaths::LocateDirectory);
  if (!shared.isEmpty())
    return shared;
  return beside;
}

QString userDataFolder()
{
  QString app = QCoreApplication::applicationName();
  if (app.isEmpty())
    app = QFileInfo(programFolder()).fileName();
  const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                       QStringLiteral("/Velmish/") + app;
  // By the writer's walk: run as root with a user's HOME, what is made in
  // the user's home is the user's, and nothing is made beyond a link the
  // rule refuses.
  UserFolder::make(path);
  return path;
}

QString tempFolder()
{
  static std::mutex mutex;
  static QString chosen;
  static QString chosenFrom;
  const std::lock_guard<std::mutex> guard(mutex);

  QString wanted = envPath("VELMISH_TEMP_DIR");
  if (wanted.isEmpty()) {
    const QString runtime = envPath("XDG_RUNTIME_DIR");
    wanted = runtime.isEmpty() ? QStringLiteral("/tmp/velmish-tmp-%1").arg(::getuid())
                               : runtime + QStringLiteral("/velmish-tmp");
  }
  wanted = QDir::cleanPath(wanted);
  if (wanted == chosenFrom && makePrivateFolder(chosen))
    return withSlash(chosen);

  chosenFrom = wanted;
  if (makePrivateFolder(wanted)) {
    chosen = wanted;
    return withSlash(chosen);
  }
  // The usual name is taken by someone else (or is a link): never share it,
  // make a fresh private folder instead.
  QByteArray pattern = QFile::encodeName(wanted + QStringLiteral("-XXXXXX"));
  if (char* made = ::mkdtemp(pattern.data())) {
    chosen = QFile::decodeName(made);
    return withSlash(chosen);
  }
  pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmish-tmp-XXXXXX"));
  if (char* made = ::mkdtemp(pattern.data())) {
    chosen = QFile::decodeName(made);
    return withSlash(chosen);
  }
  qWarning("No private temporary folder could be made (%s)", std::strerror(errno));
  chosen = wanted;
  return withSlash(chosen);
}

QString libraryFolder()
{
  const QString env = envPath("VELMISH_LIB_DIR");
  if (!env.isEmpty())
    return env;
  return QDir::cleanPath(programFolder() + QStringLiteral("/../lib"));
}

} // namespace platform
