#include "FileFixtures.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace fixtures {

QByteArray native(const QString& path)
{
  return QFile::encodeName(path);
}

QByteArray contents(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

struct stat lstatOf(const QString& path)
{
  struct stat st {};
  if (::lstat(native(path).constData(), &st) != 0)
    st.st_mode = 0;
  return st;
}

QStringList entries(const QString& folder)
{
  return QDir(folder).entryList(
      QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

bool isRoot()
{
  return ::geteuid() == 0;
}

} // namespace fixtures
