#include "platform/ShellOps.h"

#include "platform/ShownText.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "platform/filecore/FileCore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <vector>

#include <dirent.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The longest Trash entry name: 255 bytes less ".trashinfo" and room for a
// number that makes it unique.
constexpr qsizetype kTrashNameMax = 255 - 10 - 6;

// A descriptor closed when it goes out of scope.
class Held {
public:
  explicit Held(int fd = -1) : m_fd(fd) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held()
  {
    if (m_fd >= 0)
      ::close(m_fd);
  }
  int get() const { return m_fd; }

private:
  int m_fd;
};

// The folder of the entry at path, held by the writer's walk, and the
// entry's name in it.
struct EntryPlace {
  filecore::Place folder;
  QByteArray name;
  int error = 0;
};

EntryPlace placeOf(const QByteArray& path)
{
  EntryPlace at;
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/'))
    p.chop(1);
  const qsizetype slash = p.lastIndexOf('/');
  at.name = p.mid(slash + 1);
  const QByteArray parent = slash < 0    ? QByteArray(".")
                            : slash == 0 ? QByteArray("/")
                                         : p.left(slash);
  if (at.name.isEmpty() || at.name == "." || at.name == "..") {
    at.error = EINVAL;
    return at;
  }
  at.folder = filecore::openFolder(AT_FDCWD, parent.toStdString());
  if (at.folder.dir < 0)
    at.error = at.folder.result.error ? at.folder.result.error : EACCES;
  return at;
}

// What the user is told when the walk to the folder of a source refused a
// link: the reader's sentence naming the link, its target and its owner.
// Empty for any other failure.
QString sourceRefusal(const QByteArray& path, const EntryPlace& at)
{
  if (at.folder.dir >= 0 || at.folder.result.cause != filecore::Cause::LinkRefused)
    return QString();
  return QStringLiteral("%1 cannot be read: %2.")
      .arg(shownName(path), detail::linkSentence(at.folder.result, "read"));
}

// The folder name in dirfd, made (0700) where missing, held: only a folder
// of the acting user's own, not a link, on the file system dev.
int ownFolderIn(int dirfd, const char* name, dev_t dev)
{
  int fd = filecore::makeHeldFolder(dirfd, name, 0700);
  if (fd < 0 && errno == EEXIST)
    fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != filecore::actingUid() ||
      st.st_dev != dev) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// The Trash folder for an entry on the file system dev, held: the home
// Trash when it is there, else the drive's own.
int trashFor(dev_t dev, const QByteArray& homeTrash, const QByteArray& top)
{
  const UserFolder home = UserFolder::make(QFile::decodeName(homeTrash), nullptr, 0700);
  struct stat st;
  if (home.isValid() && ::fstat(home.descriptor(), &st) == 0 && st.st_dev == dev)
    return ::openat(home.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const UserFolder drive = UserFolder::openBytes(top);
  if (!drive.isValid())
    return -1;
  const QByteArray name = ".Trash-" + QByteArray::number(filecore::actingUid());
  return ownFolderIn(drive.descriptor(), name.constData(), dev);
}

} // namespace

QByteArray driveTrash(const QByteArray& top)
{
  return (top.endsWith('/') ? top : top + '/') + ".Trash-" +
         QByteArray::number(filecore::actingUid());
}

TrashResult moveToTrash(const QByteArray& path, const QByteArray& homeTrash, const QByteArray& top)
{
  const auto failed = [](TrashCause cause, int error) { return TrashResult{cause, error, {}}; };
  const EntryPlace at = placeOf(path);
  struct stat st;
  if (at.error && at.folder.result.cause == filecore::Cause::LinkRefused)
    return TrashResult{TrashCause::Refused, at.error, at.folder.result};
  if (at.error)
    return failed(TrashCause::NotFound, at.error);
  if (::fstatat(at.folder.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failed(TrashCause::NotFound, errno);
  const Held trash(trashFor(st.st_dev, homeTrash, top));
  if (trash.get() < 0)
    return failed(TrashCause::NoTrash, errno);
  const Held files(ownFolderIn(trash.get(), "files", st.st_dev));
  const Held info(ownFolderIn(trash.get(), "info", st.st_dev));
  if (files.get() < 0 || info.get() < 0)
    return failed(TrashCause::Failed, errno);

  QByteArray name = at.name;
  if (name.size() > kTrashNameMax) {
    qsizetype cut = kTrashNameMax;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
      --cut; // not inside a character
    name.truncate(cut);
  }
  // The info file is made first, new, and so reserves the entry's name.
  QByteArray entry = name;
  QByteArray infoName;
  int fd = -1;
  struct stat infoSt {};
  for (int n = 2; n < 10000; ++n) {
    infoName = entry + ".trashinfo";
    fd = ::openat(info.get(), infoName.constData(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat there;
    if (fd >= 0 && ::fstat(fd, &infoSt) == 0 &&
        ::fstatat(files.get(), entry.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
      break;
    if (fd >= 0) {
      ::close(fd);
      filecore::removeFileAt(info.get(), infoName.toStdString(), infoSt);
      fd = -1;
    } else if (errno != EEXIST) {
      break;
    }
    entry = name + '.' + QByteArray::number(n);
  }
  if (fd < 0)
    return failed(TrashCause::Failed, errno);
  const QByteArray folder = QByteArray::fromStdString(at.folder.shown);
  const QByteArray absolute =
      path.startsWith('/') ? path : (folder.endsWith('/') ? folder : folder + '/') + at.name;
  const QByteArray text =
      "[Trash Info]\nPath=" + absolute.toPercentEncoding("/") +
      "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
  const bool written = writeFully(fd, text.constData(), text.size());
  const int writeError = errno;
  ::close(fd);
  if (written && ::renameat2(at.folder.dir, at.name.constData(), files.get(), entry.constData(),
                             RENAME_NOREPLACE) == 0)
    return {};
  const int error = written ? errno : writeError;
  filecore::removeFileAt(info.get(), infoName.toStdString(), infoSt);
  return failed(TrashCause::Failed, error ? error : EIO);
}

NewEntry placeNewEntry(const QByteArray& folder, const QByteArray& name)
{
  NewEntry entry;
  const QByteArray path = folder.endsWith('/') ? folder + name : folder + '/' + name;
  entry.place = filecore::resolve(AT_FDCWD, path.toStdString());
  const filecore::Result& r = entry.place.result;
  if (entry.place.dir >= 0) {
    // Anything at the name takes it, a link too (followed by the rule, it
    // leads elsewhere).
    struct stat st;
    entry.taken =
        entry.place.name != name.toStdString() ||
        ::fstatat(entry.place.dir, entry.place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  } else {
    const QByteArray link = QByteArray::fromStdString(r.link);
    entry.taken =
        (r.cause == filecore::Cause::IsFolder && r.error == EISDIR) ||
        (r.cause == filecore::Cause::LinkRefused && link.mid(link.lastIndexOf('/') + 1) == name);
  }
  return entry;
}

int makeLinkAt(const NewEntry& entry, const QByteArray& target)
{
  if (entry.taken || entry.place.dir < 0)
    return EEXIST;
  return ::symlinkat(target.constData(), entry.place.dir, entry.place.name.c_str()) == 0 ? 0
                                                                                         : errno;
}

int makeFolderAt(const NewEntry& entry, mode_t mode)
{
  if (entry.taken || entry.place.dir < 0)
    return EEXIST;
  const int made = filecore::makeHeldFolder(entry.place.dir, entry.place.name.c_str(), mode);
  if (made < 0)
    return errno;
  ::close(made);
  return 0;
}

int moveEntryTo(const QByteArray& source, const NewEntry& entry, QString* refusal)
{
  if (entry.taken || entry.place.dir < 0)
    return EEXIST;
  const EntryPlace at = placeOf(source);
  if (refusal)
    *refusal = sourceRefusal(source, at);
  if (at.error)
    return at.error;
  return ::renameat2(at.folder.dir, at.name.constData(), entry.place.dir, entry.place.name.c_str(),
                     RENAME_NOREPLACE) == 0
             ? 0
             : errno;
}

namespace {

// Removes name in dirfd (path, for where) with all in it, on the file
// system dev only: a folder another file system is mounted on is left as
// it is, with all on it (EXDEV). 0, or the errno of the first failure, and
// where the entry that failed.
int removeOnDevice(int dirfd, const QByteArray& name, const QByteArray& path, dev_t dev, int depth,
                   QByteArray* where)
{
  const auto fail = [&](int error) {
    if (where->isEmpty())
      *where = path;
    return error;
  };
  struct stat st;
  if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : fail(errno);
  if (st.st_dev != dev)
    return fail(EXDEV);
  if (!S_ISDIR(st.st_mode))
    return ::unlinkat(dirfd, name.constData(), 0) == 0 ? 0 : fail(errno);
  if (depth > 256)
    return fail(ELOOP);
  const int fd = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat held;
  if (fd < 0)
    return fail(errno);
  if (::fstat(fd, &held) != 0 || held.st_dev != dev || held.st_ino != st.st_ino) {
    ::close(fd);
    return fail(ESTALE); // swapped since it was looked at
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return fail(errno);
  }
  std::vector<QByteArray> names;
  while (const dirent* e = ::readdir(d))
    if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  int first = 0;
  for (const QByteArray& n : names) {
    const int error = removeOnDevice(fd, n, path + '/' + n, dev, depth + 1, where);
    if (first == 0)
      first = error;
  }
  ::closedir(d);
  if (first != 0)
    return first;
  return ::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) == 0 ? 0 : fail(errno);
}

} // namespace

int deleteForGood(const QByteArray& path, dev_t dev, ino_t ino, QByteArray* where)
{
  QByteArray failed;
  if (!where)
    where = &failed;
  where->clear();
  const EntryPlace at = placeOf(path);
  if (at.error) {
    *where = path;
    return at.error;
  }
  struct stat st;
  if (::fstatat(at.folder.dir, at.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return 0; // gone already
    *where = path;
    return errno;
  }
  if ((dev != 0 || ino != 0) && (st.st_dev != dev || st.st_ino != ino)) {
    *where = path;
    return ESTALE;
  }
  return removeOnDevice(at.folder.dir, at.name, path, st.st_dev, 0, where);
}

// ---- copies and moves ----

CopyStepHook& copyStepHook()
{
  static CopyStepHook hook;
  return hook;
}

namespace {

// How many bytes a copy writes between two chances for the window to paint.
constexpr qint64 kPaintEvery = 4 * 1024 * 1024;

QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

// A long copy lets the window paint now and then (user input waits), so a
// large paste does not look hung.
void keepPainting(qint64& sinceLast, qint64 bytes)
{
  sinceLast += bytes;
  if (sinceLast < kPaintEvery)
    return;
  sinceLast = 0;
  if (QCoreApplication::instance() &&
      QThread::currentThread() == QCoreApplication::instance()->thread())
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The permission bits a copy keeps: not set-user or set-group, which belong
// to the original's owner, nor sticky, which a folder of the user's own
// does not need.
mode_t keptMode(mode_t mode)
{
  return mode & 0777;
}

// What a special entry is, for the message that it is not copied.
QString specialKind(mode_t mode)
{
  if (S_ISFIFO(mode))
    return QStringLiteral("a named pipe");
  if (S_ISSOCK(mode))
    return QStringLiteral("a socket");
  if (S_ISCHR(mode))
    return QStringLiteral("a character device");
  if (S_ISBLK(mode))
    return QStringLiteral("a block device");
  return QStringLiteral("a special file");
}

int failAt(CopyFailure* failure, const QByteArray& entry, int hr)
{
  if (failure && failure->entry.isEmpty()) {
    failure->entry = entry;
    failure->error = hr;
  }
  return hr;
}

// What a copy made, by identity, so that a failed copy removes only that:
// never a file or link another program put in its place meanwhile.
struct Made {
  QByteArray name;
  dev_t dev = 0;
  ino_t ino = 0;
  bool folder = false;
  std::vector<Made> inside; // a folder's entries, as made in it
  // The original as it was copied, so that a move removes only that: its
  // identity, and a file's or link's size and times when it was read.
  dev_t fromDev = 0;
  ino_t fromIno = 0;
  off_t fromSize = 0;
  struct timespec fromMtim {
  }, fromCtim{};
};

void recordOriginal(const struct stat& st, Made* made)
{
  made->fromDev = st.st_dev;
  made->fromIno = st.st_ino;
  made->fromSize = st.st_size;
  made->fromMtim = st.st_mtim;
  made->fromCtim = st.st_ctim;
}

void copyStep(CopyStep step, const QByteArray& path)
{
  if (copyStepHook())
    copyStepHook()(step, path);
}

bool sameEntry(int dirfd, const Made& made)
{
  struct stat st;
  return fstatat(dirfd, made.name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == made.dev && st.st_ino == made.ino;
}

// Removes what a copy made in the folder held as dirfd; a folder through a
// descriptor judged to be the one made, its entries relative to it.
void removeMade(int dirfd, const Made& made)
{
  if (!sameEntry(dirfd, made))
    return;
  if (!made.folder) {
    unlinkat(dirfd, made.name.constData(), 0);
    return;
  }
  const int fd =
      openat(dirfd, made.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_dev != made.dev || st.st_ino != made.ino) {
    close(fd);
    return;
  }
  // A copy made unreadable by its own kept mode is still ours to empty.
  if ((st.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(fd, (st.st_mode & 0777) | S_IRWXU);
  for (const Made& entry : made.inside)
    removeMade(fd, entry);
  close(fd);
  if (sameEntry(dirfd, made))
    unlinkat(dirfd, made.name.constData(), AT_REMOVEDIR);
}

bool identityOf(int fd, Made* made)
{
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  made->dev = st.st_dev;
  made->ino = st.st_ino;
  return true;
}

// The source opened without following a link, judged again: the entry that
// was looked at (same device and inode), of the kind it was.
int openJudged(int dirfd, const QByteArray& name, const struct stat& looked, int flags,
               struct stat* opened)
{
  // O_NONBLOCK: a FIFO swapped in must not hold the copy up at open.
  const int fd = openat(dirfd, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  if (fstat(fd, opened) != 0 || opened->st_dev != looked.st_dev ||
      opened->st_ino != looked.st_ino || (opened->st_mode & S_IFMT) != (looked.st_mode & S_IFMT)) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

int copyEntry(int fromDir, const QByteArray& fromName, const QByteArray& from, int toDir,
              const QByteArray& toName, const QByteArray& to, CopyFailure* failure, Made* made);

int copyFile(int fromDir, const QByteArray& fromName, const QByteArray& from,
             const struct stat& looked, int toDir, const QByteArray& toName, const QByteArray& to,
             CopyFailure* failure, Made* made)
{
  struct stat st;
  const int in = openJudged(fromDir, fromName, looked, O_RDONLY, &st);
  if (in < 0)
    return failAt(failure, from, errno);
  const auto closeIn = qScopeGuard([in] { close(in); });
  fcntl(in, F_SETFL, fcntl(in, F_GETFL) & ~O_NONBLOCK);
  recordOriginal(st, made);
  copyStep(CopyStep::SourceOpened, from);
  // No more than the size judged at open: a file that grows meanwhile (a
  // log, /dev/zero bound over it) cannot make the copy endless.
  const qint64 size = st.st_size;
  int readError = 0;
  bool taken = false;
  struct stat old {};
  platform::WriteOptions options;
  options.newMode = keptMode(st.st_mode) | S_IWUSR;
  options.sync = false; // one sync for the whole copy (see copyItemsInto)
  const QString error = platform::writeUserFileAt(
      toDir, toName,
      [&](int out) {
        // A copy never replaces anything, nor makes a file where a link
        // put at its name leads (one without a target gives no old file).
        struct stat atName;
        if (old.st_nlink != 0 ||
            fstatat(toDir, toName.constData(), &atName, AT_SYMLINK_NOFOLLOW) == 0) {
          taken = true;
          errno = EEXIST;
          return false;
        }
        char buffer[65536];
        qint64 sincePaint = 0;
        for (qint64 done = 0; done < size;) {
          const ssize_t n =
              read(in, buffer, static_cast<size_t>(std::min<qint64>(sizeof buffer, size - done)));
          if (n < 0 && errno == EINTR)
            continue;
          if (n < 0) {
            readError = errno;
            return false;
          }
          if (n == 0)
            break; // shrunk meanwhile: what is there is copied
          if (!platform::writeFully(out, buffer, n))
            return false;
          done += n;
          keepPainting(sincePaint, n);
        }
        // As a file manager does: the copy keeps the original's mode (the
        // umask narrowed it at creation) and its modification time.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        return fchmod(out, keptMode(st.st_mode)) == 0 && futimens(out, times) == 0 &&
               identityOf(out, made);
      },
      options, &old);
  if (error.isEmpty())
    return 0;
  if (readError)
    return failAt(failure, from, readError);
  if (taken)
    return failAt(failure, to, EEXIST);
  if (failure && failure->entry.isEmpty())
    failure->text = error;
  return failAt(failure, to, EIO);
}

int copyFolder(int fromDir, const QByteArray& fromName, const QByteArray& from,
               const struct stat& looked, int toDir, const QByteArray& toName, const QByteArray& to,
               CopyFailure* failure, Made* made)
{
  struct stat st;
  const int in = openJudged(fromDir, fromName, looked, O_RDONLY | O_DIRECTORY, &st);
  if (in < 0)
    return failAt(failure, from, errno);
  DIR* d = fdopendir(in);
  if (!d) {
    close(in);
    return failAt(failure, from, errno);
  }
  const auto closeIn = qScopeGuard([d] { closedir(d); });
  // Made only when the descriptors that hold and check it are at hand: a
  // folder made but not held cannot be told from another's, and would be
  // left behind with every folder above it.
  int spare[2];
  for (int& fd : spare)
    fd = fcntl(dirfd(d), F_DUPFD_CLOEXEC, 0);
  const int spareError = errno;
  for (const int fd : spare)
    if (fd >= 0)
      close(fd);
  if (spare[0] < 0 || spare[1] < 0)
    return failAt(failure, to, spareError);
  // Held by the descriptor it was made with: what goes in, its mode and its
  // times reach this folder even if it is renamed away and replaced.
  // Writable by us while it is filled; its own mode once it is.
  const int out = platform::makeHeldFolder(toDir, toName, keptMode(st.st_mode) | S_IRWXU);
  if (out < 0)
    return failAt(failure, to, errno);
  const auto closeOut = qScopeGuard([out] { close(out); });
  made->folder = true;
  identityOf(out, made);
  // In a setgid folder a new folder is setgid too, so that what it holds
  // gets that folder's group: the copy keeps that bit.
  struct stat madeSt {};
  fstat(out, &madeSt);
  const mode_t inherited = madeSt.st_mode & S_ISGID;
  fchmod(out, keptMode(st.st_mode) | S_IRWXU | inherited); // the umask may have taken ours
  copyStep(CopyStep::FolderMade, to);
  int hr = 0;
  while (dirent* e = readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..")
      continue;
    Made entry;
    entry.name = name;
    hr = copyEntry(in, name, joinPath(from, name), out, name, joinPath(to, name), failure, &entry);
    if (hr != 0)
      break;
    made->inside.push_back(std::move(entry));
  }
  if (hr == 0) {
    copyStep(CopyStep::FolderFilled, to);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(out, keptMode(st.st_mode) | inherited) != 0 || futimens(out, times) != 0)
      hr = failAt(failure, to, errno);
  }
  if (hr != 0) {
    // Emptied through its descriptor: renamed away meanwhile, the folder
    // is no longer at its name for the caller to remove what it holds.
    for (const Made& entry : made->inside)
      removeMade(out, entry);
    made->inside.clear();
  }
  return hr;
}

// Copies the entry fromName in the folder held as fromDir to toName in the
// folder held as toDir (from and to are the paths, for messages). Made
// records what the copy made; a failure leaves nothing of it.
int copyEntry(int fromDir, const QByteArray& fromName, const QByteArray& from, int toDir,
              const QByteArray& toName, const QByteArray& to, CopyFailure* failure, Made* made)
{
  struct stat st;
  if (fstatat(fromDir, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failAt(failure, from, errno);
  int hr = 0;
  recordOriginal(st, made);
  if (S_ISLNK(st.st_mode)) {
    QByteArray target(st.st_size + 1, '\0');
    const ssize_t n = readlinkat(fromDir, fromName.constData(), target.data(),
                                 static_cast<size_t>(target.size()));
    if (n < 0)
      return failAt(failure, from, errno);
    target.truncate(n);
    if (symlinkat(target.constData(), toDir, toName.constData()) != 0)
      return failAt(failure, to, errno);
    struct stat link;
    if (fstatat(toDir, toName.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0) {
      made->dev = link.st_dev;
      made->ino = link.st_ino;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(toDir, toName.constData(), times, AT_SYMLINK_NOFOLLOW);
  } else if (S_ISREG(st.st_mode)) {
    hr = copyFile(fromDir, fromName, from, st, toDir, toName, to, failure, made);
  } else if (S_ISDIR(st.st_mode)) {
    hr = copyFolder(fromDir, fromName, from, st, toDir, toName, to, failure, made);
  } else {
    if (failure && failure->entry.isEmpty())
      failure->why = QStringLiteral("is %1; only files, folders and links are copied.")
                         .arg(specialKind(st.st_mode));
    return failAt(failure, from, EACCES);
  }
  if (hr != 0 && (made->dev || made->ino))
    removeMade(toDir, *made);
  return hr;
}

bool sameTime(const struct timespec& a, const struct timespec& b)
{
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int keptAt(CopyFailure* failure, const QByteArray& entry, const QString& why)
{
  if (failure) {
    if (failure->entry.isEmpty())
      failure->why = why;
    failure->kept.append(QStringLiteral("'%1' %2").arg(shownName(entry), why));
  }
  return failAt(failure, entry, EBUSY);
}

// The folder a copy made, as held in toDir: opened without following a link
// and judged to be the one made; -1 when it is not there as made.
int openMadeFolder(int toDir, const Made& made)
{
  const int fd =
      openat(toDir, made.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_dev != made.dev || st.st_ino != made.ino)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Removes of a moved original what was copied, as it was copied: an entry
// replaced or changed since, or put in one of its folders, stays where it
// is with the folders above it, its copy in toDir (the folder the copy made
// it in) is removed, and the failure names it with every other one kept.
int removeCopied(int fromDir, const QByteArray& fromName, const QByteArray& from, int toDir,
                 const Made& made, CopyFailure* failure)
{
  struct stat st;
  if (fstatat(fromDir, fromName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failAt(failure, from, errno);
  const QString changed = QStringLiteral("changed while it was moved, so it was kept where it is.");
  const auto keep = [&] {
    removeMade(toDir, made); // the original stays: no stale copy beside it
    return keptAt(failure, from, changed);
  };
  if (st.st_dev != made.fromDev || st.st_ino != made.fromIno || S_ISDIR(st.st_mode) != made.folder)
    return keep();
  if (!made.folder) {
    if (st.st_size != made.fromSize || !sameTime(st.st_mtim, made.fromMtim) ||
        !sameTime(st.st_ctim, made.fromCtim))
      return keep();
    return unlinkat(fromDir, fromName.constData(), 0) == 0 ? 0 : failAt(failure, from, errno);
  }
  const int fd =
      openat(fromDir, fromName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return failAt(failure, from, errno);
  const auto closeFd = qScopeGuard([fd] { close(fd); });
  struct stat held;
  if (fstat(fd, &held) != 0 || held.st_dev != made.fromDev || held.st_ino != made.fromIno)
    return keep();
  const int copy = openMadeFolder(toDir, made);
  const auto closeCopy = qScopeGuard([copy] {
    if (copy >= 0)
      close(copy);
  });
  int hr = 0;
  for (const Made& entry : made.inside) {
    const int one = removeCopied(fd, entry.name, joinPath(from, entry.name), copy, entry, failure);
    if (hr == 0)
      hr = one;
  }
  if (hr != 0)
    return hr;
  if (unlinkat(fromDir, fromName.constData(), AT_REMOVEDIR) == 0)
    return 0;
  if (errno != ENOTEMPTY && errno != EEXIST)
    return failAt(failure, from, errno);
  // Something was put in it that the copy did not take: named, kept.
  QByteArray added;
  if (DIR* d = fdopendir(dup(fd))) {
    while (dirent* e = readdir(d))
      if (qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, "..")) {
        added = e->d_name;
        break;
      }
    closedir(d);
  }
  if (added.isEmpty())
    return failAt(failure, from, ENOTEMPTY);
  return keptAt(failure, joinPath(from, added),
                QStringLiteral("was put in its folder while the folder was moved, so it was kept "
                               "where it is."));
}

// Copies the path from to the free name toName in the folder the user
// chose, held as toDir (reached by the writer's walk; a link at the name is
// judged by the writer's one rule; nothing is ever replaced); to is that
// entry's path, for messages. A move then removes of the original what was
// copied.
int copyTree(const QByteArray& from, int toDir, const QByteArray& toName, const QByteArray& to,
             bool move, CopyFailure* failure)
{
  const EntryPlace at = placeOf(from);
  if (at.error) {
    if (failure && failure->entry.isEmpty())
      failure->text = sourceRefusal(from, at);
    return failAt(failure, from, at.error);
  }
  const int fromDir = at.folder.dir;
  Made made;
  made.name = toName;
  const int hr = copyEntry(fromDir, at.name, from, toDir, made.name, to, failure, &made);
  if (hr != 0 || !move)
    return hr;
  return removeCopied(fromDir, at.name, from, toDir, made, failure);
}

} // namespace

int copyEntryTo(const QByteArray& from, const NewEntry& entry, const QByteArray& to, bool move,
                CopyFailure* failure)
{
  if (entry.taken || entry.place.dir < 0)
    return failAt(failure, to, EEXIST);
  return copyTree(from, entry.place.dir, QByteArray::fromStdString(entry.place.name), to, move,
                  failure);
}

} // namespace platform
