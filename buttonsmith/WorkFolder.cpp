#include "buttonsmith/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace buttonsmith {

namespace {

const QString prefix = QStringLiteral("Buttonsmith-");

bool processGone(qint64 pid)
{
  if (pid <= 0 || pid > 0x7fffffff)
    return true;
  if (::kill(static_cast<pid_t>(pid), 0) == -1)
    return errno == ESRCH;
  // A process that ended but was not yet reaped is gone as well.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly))
    return false;
  const QByteArray line = stat.read(512);
  const int close = line.lastIndexOf(')');
  return close > 0 && line.mid(close + 1).trimmed().startsWith('Z');
}

QString withSlash(QString path)
{
  if (!path.endsWith(QLatin1Char('/')))
    path += QLatin1Char('/');
  return path;
}

} // namespace

QString WorkFolder::FolderName(qint64 pid)
{
  return prefix + QString::number(pid);
}

int WorkFolder::SweepDead(const QString& tempRoot)
{
  // The whole name, and only as the editor writes it: a process number
  // never starts with 0 ("$" alone would let a name end in a line break).
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("Buttonsmith-([1-9]\\d{0,9})")));
  int removed = 0;
  const QDir root(tempRoot);
  const QStringList names =
      root.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QString& name : names) {
    const auto match = pattern.match(name);
    if (!match.hasMatch())
      continue;
    const QString full = root.filePath(name);
    // Only real folders of ours: a link is never followed into.
    const QFileInfo info(full);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
      continue;
    if (!processGone(match.captured(1).toLongLong()))
      continue;
    if (QDir(full).removeRecursively())
      ++removed;
  }
  return removed;
}

WorkFolder::WorkFolder(const QString& tempRoot)
{
  if (tempRoot.isEmpty())
    return;
  SweepDead(tempRoot);
  const QString folder = withSlash(tempRoot) + FolderName(QCoreApplication::applicationPid());
  const QByteArray encoded = QFile::encodeName(folder);
  // A folder of this name left by an earlier process with the same number
  // is stale: start empty.
  const QFileInfo existing(folder);
  if (existing.isSymLink())
    QFile::remove(folder);
  else if (existing.isDir())
    QDir(folder).removeRecursively();
  if (::mkdir(encoded.constData(), 0700) != 0)
    return;
  m_path = withSlash(folder);
}

WorkFolder::~WorkFolder()
{
  remove();
}

void WorkFolder::remove()
{
  if (m_path.isEmpty())
    return;
  QDir(m_path).removeRecursively();
  m_path.clear();
}

} // namespace buttonsmith
