#include "platform/Folders.h"

#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

QString envPath(const char* name)
{
  return QString::fromLocal8Bit(qgetenv(name));
}

// A new private folder beside wanted, its name wanted's with six random
// letters added, made by the walk; empty when none could be made.
QString freshPrivateFolder(const QString& wanted)
{
  const QFileInfo info(wanted);
  const UserFolder parent = UserFolder::make(info.absolutePath());
  if (!parent.isValid())
    return QString();
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString name = info.fileName() + QLatin1Char('-');
    for (int i = 0; i < 6; ++i)
      name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    if (parent.makeFolder(QFile::encodeName(name), 0700).isValid())
      return info.absolutePath() + QLatin1Char('/') + name;
  }
  return QString();
}

QString withSlash(const QString& path)
{
  return path.endsWith('/') ? path : path + '/';
}

} // namespace

bool makePrivateFolder(const QString& path, QString* why)
{
  const QFileInfo info(path);
  const UserFolder parent = UserFolder::make(info.absolutePath(), why);
  return parent.isValid() &&
         parent.ownFolder(QFile::encodeName(info.fileName()), true, why).isValid();
}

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
  for (const QString& beside : {wanted, QDir::tempPath() + QStringLiteral("/velmish-tmp")}) {
    const QString made = freshPrivateFolder(beside);
    if (!made.isEmpty()) {
      chosen = made;
      return withSlash(chosen);
    }
  }
  qWarning("No private temporary folder could be made");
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
