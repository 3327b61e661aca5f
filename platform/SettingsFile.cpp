#include "platform/SettingsFile.h"

#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using Tree = reg::Tree;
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
  // may change again without a new time, so such a snapshot is not trusted
  // by its stamp alone; its bytes are compared instead, which costs a read
  // but not a parse. They cost no memory of their own: the tree points into
  // them.
  bool racy = false;
  QByteArray bytes;
  bool headed = false; // read as settings text with its header line
};

constexpr qint64 kRacyNs = 100LL * 1000000LL;
constexpr qsizetype kLargeFile = 4 * 1024 * 1024;

std::mutex g_cacheMutex;
QHash<QString, Cached>& cache()
{
  static QHash<QString, Cached> c;
  return c;
}

bool isRacy(const Stamp& stamp)
{
  const qint64 now = nowNs();
  return SettingsFile::changeTooRecentToTrust(stamp.mtimeNs, now) ||
         SettingsFile::changeTooRecentToTrust(stamp.ctimeNs, now);
}

// previous is what the cache held: when the bytes are the same as the ones
// it was read from, its tree is taken again without a parse.
Cached readFile(const QString& path, const Cached& previous)
{
  Cached c;
  QByteArray bytes;
  QString why;
  int code = 0;
  struct stat st;
  // Read by the rule it is written by: another user's link on the way is
  // not followed, so settings they wrote are never acted on.
  if (!readFileByLinkRule(path, bytes, &why, &code, &st)) {
    c.snap.tree = std::make_shared<Tree>();
    if (code == ENOENT)
      return c; // no file yet: empty
    c.stamp = stampOf(path);
    c.snap.exists = true;
    c.snap.corrupt = true;
    c.snap.unreadable = true;
    // The reader's sentence names the file and the cause (a refused link
    // in the writer's words): said once, as it is.
    c.snap.error = why;
    return c;
  }
  c.stamp = stampOf(st);
  c.snap.exists = true;
  c.racy = isRacy(c.stamp);
  if (previous.snap.exists && !previous.snap.corrupt && !previous.bytes.isNull() &&
      previous.bytes == bytes) {
    c.snap.tree = previous.snap.tree;
    c.headed = previous.headed;
    c.bytes = previous.bytes; // the same bytes once, not twice
  } else {
    auto tree = std::make_shared<Tree>();
    if (!reg::parse(bytes, *tree, why, &c.headed)) {
      c.snap.corrupt = true;
      c.snap.error = QStringLiteral("The settings file \"%1\" is damaged (%2); it is read as "
                                    "empty and left as it is until a setting is saved.")
                         .arg(shown(path), why);
      c.snap.tree = std::make_shared<Tree>();
      c.damaged = std::move(bytes);
      return c;
    }
    c.snap.tree = std::move(tree);
    c.bytes = std::move(bytes);
    // Reading a large file grows and drops lists many times over; what they
    // left is given back, so that it is not kept beside the tree.
    if (c.bytes.size() > kLargeFile)
      ::malloc_trim(0);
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
  Cached c = readFile(path, previous);
  // A damaged file is reported once, not on every read.
  if (c.snap.corrupt && !(previous.snap.corrupt && previous.stamp == c.stamp))
    qWarning("%s", qUtf8Printable(c.snap.error));
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, c);
  return c;
}

void remember(const QString& path, std::shared_ptr<const Tree> tree, const QByteArray& bytes)
{
  Cached c;
  c.stamp = stampOf(path);
  c.snap.exists = true;
  c.snap.tree = std::move(tree);
  c.racy = true;
  c.bytes = bytes;
  c.headed = true;
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, c);
}

// The tree of c for a change: the cached one itself, taken out of the
// cache, when no reader holds it (so a write copies nothing); else a copy,
// which shares the bytes the tree points into.
std::shared_ptr<Tree> treeToChange(const QString& path, Cached& c)
{
  if (c.snap.corrupt)
    return std::make_shared<Tree>();
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  const auto it = cache().find(path);
  if (it != cache().end() && it->snap.tree == c.snap.tree)
    cache().erase(it);
  if (c.snap.tree.use_count() == 1) // every tree is made changeable; only its users see it const
    return std::const_pointer_cast<Tree>(std::move(c.snap.tree));
  return std::make_shared<Tree>(*c.snap.tree);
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

  // In the settings file's folder, held by the walk that judged its path.
  bool acquire(const UserFolder& folder, const QString& settingsPath, QString* error)
  {
    const QString lockPath = settingsPath + QStringLiteral(".lock");
    m_fd =
        ::openat(folder.descriptor(), QFile::encodeName(QFileInfo(lockPath).fileName()).constData(),
                 O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (m_fd < 0) {
      const int cause = errno;
      // Denied where the user's own link led root: the writer's sentence.
      *error = folder.deniedThroughLink(settingsPath, cause);
      if (error->isEmpty())
        *error = QStringLiteral("The settings file \"%1\" cannot be written: its lock file \"%2\" "
                                "cannot be made (%3).")
                     .arg(shown(settingsPath), shown(lockPath), qt_error_string(cause));
      return false;
    }
    struct stat st;
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      *error = QStringLiteral("The settings file \"%1\" cannot be written: its lock file \"%2\" "
                              "is not a regular file.")
                   .arg(shown(settingsPath), shown(lockPath));
      return false;
    }
    // The lock belongs to whoever owns the settings: one the root user made
    // for a user's own file would lock that user out of it.
    struct stat settings;
    if (::stat(QFile::encodeName(settingsPath).constData(), &settings) == 0 &&
        (settings.st_uid != st.st_uid || settings.st_gid != st.st_gid) &&
        ::fchown(m_fd, settings.st_uid, settings.st_gid) != 0) {
      // Left as it is: it still serves as this process's lock.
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

QByteArray native(const QString& path)
{
  return QFile::encodeName(path);
}

// All of bytes, synced to the disk.
bool writeAndSync(int fd, const QByteArray& bytes)
{
  return writeFully(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
}

// The damaged file's bytes under the first free name "<file>.corrupt",
// "<file>.corrupt.1", ...: each is opened as a new file, so no backup is
// written over another or through a link that holds its name.
bool keepAside(const UserFolder& folder, const QString& path, const QByteArray& bytes,
               QString* backup, QString* why)
{
  for (int i = 0;; ++i) {
    *backup = path + QStringLiteral(".corrupt") + (i ? QStringLiteral(".%1").arg(i) : QString());
    const int fd = ::openat(folder.descriptor(), native(QFileInfo(*backup).fileName()).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0 && errno == EEXIST)
      continue;
    if (fd < 0) {
      *why = qt_error_string(errno);
      return false;
    }
    // The copy stays its owner's, as the file it keeps does.
    struct stat original;
    if (::stat(native(path).constData(), &original) == 0)
      takeOverFile(fd, original);
    const bool ok = writeAndSync(fd, bytes);
    const int e = errno;
    ::close(fd);
    if (ok)
      return true;
    ::unlinkat(folder.descriptor(), native(QFileInfo(*backup).fileName()).constData(), 0);
    *why = qt_error_string(e);
    return false;
  }
}

// The temporary files of a replacement are "<name>.tmp.XXXXXX".
const QByteArray kTemporaryInfix = ".tmp.";
constexpr int kTemporaryRandom = 6;

// Older writers gave their temporary files random names: only a holder of
// the lock wrote one, so under the lock every such file is stale. (The
// writer sweeps its own "<name>.tmp.<pid>-<serial>.tmp" of writers gone.)
void sweepTemporaries(const QString& path)
{
  const QFileInfo info(path);
  const UserFolder folder = UserFolder::open(info.absolutePath());
  const int listed = folder.isValid()
                         ? ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                         : -1;
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0)
      ::close(listed);
    return;
  }
  const QByteArray prefix = native(info.fileName()) + kTemporaryInfix;
  while (const struct dirent* entry = ::readdir(dir)) {
    const QByteArray name(entry->d_name);
    if (name.size() != prefix.size() + kTemporaryRandom || !name.startsWith(prefix))
      continue;
    const QByteArray random = name.sliced(prefix.size());
    if (!std::all_of(random.begin(), random.end(), [](char c) { return std::isalnum(uchar(c)); }))
      continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == filecore::actingUid())
      ::unlinkat(::dirfd(dir), name.constData(), 0);
  }
  ::closedir(dir);
}

// The temporary file of a replacement is "<name>.tmp.<pid>-<serial>.tmp".
QByteArray temporaryPrefix(const QString& path)
{
  return native(QFileInfo(path).fileName()) + kTemporaryInfix;
}

// Replaces the file at path with bytes through the one writer of users'
// files: all or nothing, the owner, group and permission bits kept, where
// the owner cannot be kept nothing written.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* why)
{
  WriteOptions options;
  options.tempPrefix = temporaryPrefix(path);
  const filecore::Result result = filecore::writePath(
      native(path).toStdString(),
      [&](int fd) { return writeFully(fd, bytes.constData(), bytes.size()); },
      filecore::Options{options.newMode, options.keepMode, options.sync,
                        options.tempPrefix.toStdString()});
  *why = userFileFailure(result);
  return bool(result);
}

// Where path is a symbolic link, its target is replaced only when it is a
// regular file of this user that was just read as settings text; target
// gets its resolved name. Otherwise the refusal, naming the link.
QString linkRefusal(const QString& path, const Cached& read, QString* target)
{
  struct stat st;
  if (::lstat(native(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode))
    return QString();
  const QString shownTarget = shown(QFileInfo(path).symLinkTarget());
  const auto refuse = [&](const QString& why) {
    return QStringLiteral("The settings file \"%1\" is a symbolic link to \"%2\", %3; nothing "
                          "was saved through the link.")
        .arg(shown(path), shownTarget, why);
  };
  // Never through a link the one rule for links refuses (another user's in
  // a shared sticky folder), wherever it leads: the writer's own words.
  if (const QString refused = writeRefusal(path); !refused.isEmpty())
    return refused;
  char resolved[PATH_MAX];
  if (!::realpath(native(path).constData(), resolved) || ::lstat(resolved, &st) != 0)
    return refuse(QStringLiteral("which does not exist"));
  if (!S_ISREG(st.st_mode))
    return refuse(QStringLiteral("which is not a regular file"));
  if (st.st_uid != filecore::actingUid())
    return refuse(QStringLiteral("which belongs to another user"));
  if (!read.snap.exists || read.snap.corrupt || !read.headed ||
      quint64(st.st_dev) != read.stamp.device || quint64(st.st_ino) != read.stamp.inode)
    return refuse(QStringLiteral("which was not read as a valid settings file"));
  *target = QFile::decodeName(resolved);
  return QString();
}

} // namespace

Snapshot SettingsFile::load(const QString& path, bool fresh)
{
  return loadCached(path, fresh).snap;
}

bool SettingsFile::changeTooRecentToTrust(qint64 changedNs, qint64 readNs)
{
  // A time ahead of the read (a clock set back) is no reason to trust it.
  return readNs - changedNs < kRacyNs;
}

bool SettingsFile::modify(const QString& path, const std::function<Change(Tree&)>& change,
                          Snapshot* loaded, QString* error)
{
  // Run as root for settings in another user's folder, everything made there
  // (the folder, the lock, a damaged file's copy) is made with that user's
  // rights: a folder swapped for a link leads root nowhere that user could
  // not go.
  const QFileInfo info(path);
  // The folder is walked, each link judged, before anything is made in it:
  // no lock file or folder lands where a refused link leads.
  if (const QString refused = writeRefusal(path); !refused.isEmpty()) {
    *error = refused;
    return false;
  }
  QString notMade;
  const UserFolder folder = UserFolder::make(info.absolutePath(), &notMade);
  if (!folder.isValid()) {
    *error = QStringLiteral("The folder of the settings file \"%1\" cannot be made: %2")
                 .arg(shown(path), notMade);
    return false;
  }
  const auto modifyHere = [&]() -> bool {
    FileLock lock;
    if (!lock.acquire(folder, path, error))
      return false;

    Cached c = loadCached(path, true);
    if (loaded) {
      *loaded = c.snap;
      loaded->tree.reset();
    }
    if (c.snap.unreadable) {
      *error = c.snap.error + QStringLiteral(" Nothing was saved.");
      return false;
    }
    // Until it is saved, the tree is nobody else's; where the change or the
    // save fails, the cache has lost it and the file is read again.
    const std::shared_ptr<Tree> tree = treeToChange(path, c);
    switch (change(*tree)) {
    case Change::Failed:
      return false;
    case Change::None:
      if (!c.snap.corrupt) {
        c.snap.tree = tree;
        const std::lock_guard<std::mutex> guard(g_cacheMutex);
        cache().insert(path, c);
      }
      return true;
    case Change::Changed:
      break;
    }

    QString target = path;
    if (const QString refusal = linkRefusal(path, c, &target); !refusal.isEmpty()) {
      *error = refusal;
      return false;
    }
    sweepTemporaries(target);
    QString why;
    if (c.snap.corrupt) {
      QString backup;
      if (!keepAside(folder, path, c.damaged, &backup, &why)) {
        *error =
            QStringLiteral("The damaged settings file \"%1\" could not be kept as \"%2\" (%3); "
                           "nothing was saved.")
                .arg(shown(path), shown(backup), why);
        return false;
      }
    }
    // The tree lets go of what it was read from and points into what it writes.
    const QByteArray bytes = reg::serializeAndHold(*tree);
    if (!replaceFile(target, bytes, &why)) {
      *error =
          QStringLiteral("The settings file \"%1\" cannot be written (%2).").arg(shown(path), why);
      return false;
    }
    remember(path, tree, bytes);
    return true;
  };
  try {
    return folder.asOwner(modifyHere);
  } catch (const std::exception& e) {
    *error = QStringLiteral("The settings file \"%1\" cannot be written (%2).")
                 .arg(shown(path), QString::fromUtf8(e.what()));
    return false;
  }
}

} // namespace platform
