/*
 * Gives the test process a private temporary root with config, data, runtime, tmp, cache and state
 * folders, and points the program's environment variables at them, so install must run before code
 * reads those variables. The root is removed at exit by the process that made it; bin, lib and
 * source folders come from variables set outside.
 */
#include "TestEnvironment.h"

#include <QDir>

#include <cstdlib>
#include <unistd.h>

namespace {
QTemporaryDir* g_root = nullptr;
pid_t g_installer = 0;

// Only the process that made the folder removes it: a forked child that
// ends with exit() runs the same handlers while its parent still works there.
void removeRoot()
{
  if (g_root && getpid() == g_installer)
    delete g_root;
}

QString fromEnv(const char* name)
{
  return QString::fromLocal8Bit(qgetenv(name));
}
} // namespace

void TestEnvironment::install()
{
  // A second call keeps the first root and variables.
  if (g_root)
    return;
  g_root = new QTemporaryDir(QDir::tempPath() + "/velmish-test-XXXXXX");
  g_installer = getpid();
  std::atexit(removeRoot);
  const QString r = g_root->path();
  for (const char* sub : {"config", "data", "runtime", "tmp", "cache", "state"})
    QDir(r).mkpath(sub);
  // Owner-only access on runtime and tmp, as mode 0700.
  QFile::setPermissions(r + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QFile::setPermissions(r + "/tmp", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("VELMISH_REGISTRY", (r + "/config/registry.reg").toLocal8Bit());
  qputenv("VELMISH_RUNTIME_DIR", (r + "/runtime").toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (r + "/config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (r + "/data").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (r + "/cache").toLocal8Bit());
  qputenv("XDG_STATE_HOME", (r + "/state").toLocal8Bit());
  qputenv("VELMISH_TEMP_DIR", (r + "/tmp").toLocal8Bit());
  // An existing QT_QPA_PLATFORM is kept; only an unset one becomes offscreen.
  qputenv("QT_QPA_PLATFORM", qEnvironmentVariable("QT_QPA_PLATFORM", "offscreen").toLocal8Bit());
}

QString TestEnvironment::root()
{
  return g_root ? g_root->path() : QString();
}

QString TestEnvironment::binDir()
{
  return fromEnv("VELMISH_BIN_DIR");
}

QString TestEnvironment::libDir()
{
  return fromEnv("VELMISH_LIB_DIR");
}

QString TestEnvironment::sourceDir()
{
  return fromEnv("VELMISH_SOURCE_DIR");
}
