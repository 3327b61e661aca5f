/*
 * Test helpers that inspect paths and processes with plain Qt and POSIX calls, and a guard that
 * listens to the file writer's steps while it lives.
 */
#include "FileFixtures.h"

#include "platform/filecore/FileCore.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/wait.h>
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
  // A failed lstat, as for a missing path, reports mode 0 so callers can test for absence.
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

pid_t deadProcess()
{
  const pid_t child = ::fork();
  if (child == 0)
    ::_exit(0);
  // Reaping the exited child frees its id, so no live or zombie process holds it.
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TemporaryModes::TemporaryModes()
{
  filecore::stepHook() = [this](filecore::Step step, int dir, const std::string& name) {
    struct stat st {};
    if (step == filecore::Step::TemporaryMade &&
        ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      m_last = st.st_mode & 07777;
  };
}

TemporaryModes::~TemporaryModes()
{
  // Clearing the hook stops the writer calling into this destroyed object.
  filecore::stepHook() = nullptr;
}

} // namespace fixtures
