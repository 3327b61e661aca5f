#include "platform/ShellOps.h"

#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "platform/filecore/FileCore.h"

#include <QDateTime>
#include <QFile>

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

// The folder name in dirfd, made (mode) where missing, held: only a folder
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
  const QByteArray name = driveTrash("").mid(1);
  return ownFolderIn(drive.descriptor(), name.constData(), dev);
}

} // namespace

QByteArray driveTrash(const QByteArray& top)
{
  return (top.endsWith('/') ? top : top + '/') + ".Trash-" + QByteArray::number(::getuid());
}

TrashResult moveToTrash(const QByteArray& path, const QByteArray& homeTrash, const QByteArray& top)
{
  const auto failed = [](TrashCause cause, int error) { return TrashResult{cause, error}; };
  const EntryPlace at = placeOf(path);
  struct stat st;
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

int moveEntryTo(const QByteArray& source, const NewEntry& entry)
{
  if (entry.taken || entry.place.dir < 0)
    return EEXIST;
  const EntryPlace at = placeOf(source);
  if (at.error)
    return at.error;
  return ::renameat2(at.folder.dir, at.name.constData(), entry.place.dir, entry.place.name.c_str(),
                     RENAME_NOREPLACE) == 0
             ? 0
             : errno;
}

int deleteForGood(const QByteArray& path)
{
  const EntryPlace at = placeOf(path);
  if (at.error)
    return at.error;
  errno = 0;
  if (filecore::removeTree(at.folder.dir, at.name.constData()))
    return 0;
  return errno ? errno : EIO;
}

} // namespace platform
