#include "platform/SettingsFile.h"

#include "platform/WholeFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Node = reg::Node;
using Snapshot = SettingsFile::Snapshot;

QString shown(const QString& path)
{
  return QDir::toNativeSeparators(path);
}

struct Stamp {
  bool exists = false;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  qint64 ctimeNs = 0;
  quint64 inode = 0;
  quint64 device = 0;
  bool operator==(const Stamp&) const = default;
};

qint64 nanoseconds(const struct timespec& t)
{
  return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

Stamp stampOf(const struct stat& st)
{
  Stamp s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = nanoseconds(st.st_mtim);
  s.ctimeNs = nanoseconds(st.st_ctim);
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

Stamp stampOf(const QString& path)
{
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return Stamp{};
  return stampOf(st);
}

qint64 nowNs()
{
  struct timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

struct Cached {
  Stamp stamp;
  Snapshot snap;
  QByteArray damaged; // the bytes of a damaged file, kept as its backup
  // File times are coarse: a file changed within this long of being read
  // may change again without a new time, so such a snapshot is not trusted.
  bool racy = false;
};

constexpr qint64 kRacyNs = 100LL * 1000000LL;

std::mutex g_cacheMutex;
QHash<QString, Cached>& cache()
{
  static QHash<QString, Cached> c;
  return c;
}

Cached readFile(const QString& path)
{
  Cached c;
  QByteArray bytes;
  QString why;
  int code = 0;
  struct stat st;
  if (!readWholeFile(path, bytes, &why, &code, &st)) {
    c.snap.root = std::make_shared<const Node>();
    if (code == ENOENT)
      return c; // no file yet: empty
    c.stamp = stampOf(path);
    c.snap.exists = true;
    c.snap.corrupt = true;
    c.snap.unreadable = true;
    c.snap.error = QStringLiteral("The settings file cannot be read: %1").arg(why);
    return c;
  }
  c.stamp = stampOf(st);
  c.snap.exists = true;
  const qint64 readAt = nowNs();
  c.racy = readAt - c.stamp.mtimeNs < kRacyNs || readAt - c.stamp.ctimeNs < kRacyNs;
  auto root = std::make_shared<Node>();
  if (!reg::parse(bytes, *root, why)) {
    c.snap.corrupt = true;
    c.snap.error = QStringLiteral("The settings file \"%1\" is damaged (%2); it is read as empty "
                                  "and left as it is until a setting is saved.")
                       .arg(shown(path), why);
    c.snap.root = std::make_shared<const Node>();
    c.damaged = std::move(bytes);
  } else {
    c.snap.root = std::move(root);
  }
  return c;
}

Cached loadCached(const QString& path, bool fresh)
{
  const Stamp now = stampOf(path);
  Cached previous;
  {
    const std::lock_guard<std::mutex> guard(g_cacheMutex);
    const auto it = cache().constFind(path);
    if (it != cache().constEnd()) {
      if (!fresh && !it->racy && it->stamp == now)
        return *it;
      previous = *it;
    }
  }
  Cached c = readFile(path);
  // A damaged file is reported once, not on every read.
  if (c.snap.corrupt && !(previous.snap.corrupt && previous.stamp == c.stamp))
    qWarning("%s", qUtf8Printable(c.snap.error));
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, c);
  return c;
}

void remember(const QString& path, Node&& root)
{
  Cached c;
  c.stamp = stampOf(path);
  c.snap.exists = true;
  c.snap.root = std::make_shared<const Node>(std::move(root));
  c.racy = true;
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, c);
}

// An flock on "<file>.lock": the kernel drops it when the holder's
// descriptor closes, also when the holder is killed, so no leftover lock
// file can block a later write.
class FileLock {
public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock()
  {
    if (m_fd >= 0)
      ::close(m_fd); // releases the lock
  }

  bool acquire(const QString& settingsPath, QString* error)
  {
    const QString lockPath = settingsPath + QStringLiteral(".lock");
    m_fd = ::open(QFile::encodeName(lockPath).constData(),
                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (m_fd < 0) {
      *error = QStringLiteral("The settings file \"%1\" cannot be written: its lock file \"%2\" "
                              "cannot be made (%3).")
                   .arg(shown(settingsPath), shown(lockPath), qt_error_string(errno));
      return false;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = QStringLiteral("The settings file \"%1\" cannot be written: its lock file \"%2\" "
                              "is not a regular file.")
                   .arg(shown(settingsPath), shown(lockPath));
      return false;
    }
    // Writes are short: try again soon, for a while.
    const QDeadlineTimer deadline(20000);
    for (int pause = 1;; pause = std::min(pause * 2, 20)) {
      if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return true;
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *error = QStringLiteral("The settings file \"%1\" cannot be locked (%2).")
                     .arg(shown(settingsPath), qt_error_string(errno));
        return false;
      }
      if (deadline.hasExpired()) {
        *error = QStringLiteral("The settings file \"%1\" is locked by another program.")
                     .arg(shown(settingsPath));
        return false;
      }
      QThread::msleep(pause);
    }
  }

private:
  int m_fd = -1;
};

QString freeBackupName(const QString& path)
{
  QString name = path + QStringLiteral(".corrupt");
  for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
    name = path + QStringLiteral(".corrupt.%1").arg(i);
  return name;
}

bool writeAll(const QString& path, const QByteArray& bytes, QString* why)
{
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *why = file.errorString();
    return false;
  }
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    *why = file.errorString();
    return false;
  }
  return true;
}

} // namespace

Snapshot SettingsFile::load(const QString& path, bool fresh)
{
  return loadCached(path, fresh).snap;
}

bool SettingsFile::modify(const QString& path, const std::function<Change(Node&)>& change,
                          Snapshot* loaded, QString* error)
{
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) {
    *error =
        QStringLiteral("The folder of the settings file \"%1\" cannot be made.").arg(shown(path));
    return false;
  }
  FileLock lock;
  if (!lock.acquire(path, error))
    return false;

  const Cached c = loadCached(path, true);
  if (loaded)
    *loaded = c.snap;
  if (c.snap.unreadable) {
    *error = c.snap.error + QStringLiteral(" Nothing was saved.");
    return false;
  }
  Node root = c.snap.corrupt ? Node{} : *c.snap.root;
  switch (change(root)) {
  case Change::Failed:
    return false;
  case Change::None:
    return true;
  case Change::Changed:
    break;
  }

  QString why;
  if (c.snap.corrupt) {
    const QString backup = freeBackupName(path);
    if (!writeAll(backup, c.damaged, &why)) {
      *error = QStringLiteral("The damaged settings file \"%1\" could not be kept as \"%2\" (%3); "
                              "nothing was saved.")
                   .arg(shown(path), shown(backup), why);
      return false;
    }
  }
  if (!writeAll(path, reg::serialize(root), &why)) {
    *error =
        QStringLiteral("The settings file \"%1\" cannot be written (%2).").arg(shown(path), why);
    return false;
  }
  remember(path, std::move(root));
  return true;
}

} // namespace platform
