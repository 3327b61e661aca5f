#include "buttonsmith/WorkFolder.h"

#include "platform/UserFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace buttonsmith {

namespace {

const QString prefix = QStringLiteral("Buttonsmith-");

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
  // The suite's one sweep: only this user's folders named exactly as the
  // editor names them, of processes no longer running, removed through the
  // folder held open (a link is never followed). The editor makes no file
  // of that name: one there is someone else's and stays.
  const int root = ::open(QFile::encodeName(tempRoot).constData(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0)
    return 0;
  static const QRegularExpression pattern(QStringLiteral("Buttonsmith-(\\d+)"));
  const int removed = platform::sweepLeftovers(root, pattern, true, false);
  ::close(root);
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
