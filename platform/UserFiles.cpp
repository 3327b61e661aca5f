#include "platform/UserFiles.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The temp prefix goes from QString to std::string through toStdString, which gives UTF-8.
filecore::Options coreOptions(const WriteOptions& options)
{
  filecore::Options o;
  o.newMode = options.newMode;
  o.keepMode = options.keepMode;
  o.sync = options.sync;
  o.tempPrefix = options.tempPrefix.toStdString();
  o.writableOnly = options.writableOnly;
  return o;
}

// Core paths are raw bytes, so they are decoded with the local file-name encoding and then shown
// with native separators.
QString fromNative(const std::string& s)
{
  return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(s)));
}

// Empty on success, so callers can test isEmpty(); otherwise, for example, "/home/u/a.txt cannot
// be written: it is a folder."
QString message(const QString& file, const filecore::Result& result)
{
  if (result)
    return QString();
  return QStringLiteral("%1 cannot be written: %2.").arg(file, userFileFailure(result));
}

} // namespace

// Each cause becomes a clause with no capital and no final stop, to be set into a larger sentence.
// None gives an empty string. System and Fill fall through to the errno checks below: a permission
// error with a recorded link names the link, its target and its owner; ELOOP with a link names the
// loop; any other error is the system's text for it.
QString userFileFailure(const filecore::Result& result)
{
  using filecore::Cause;
  switch (result.cause) {
  case Cause::None:
    return QString();
  case Cause::LinkRefused:
    return detail::linkSentence(result, "written");
  case Cause::IsFolder:
    return QStringLiteral("it is a folder");
  case Cause::NotRegular:
    return QStringLiteral("it is not a regular file (a pipe, socket or device); it is left as "
                          "it is");
  case Cause::OwnerNotKept:
    return QStringLiteral("its owner and group cannot be kept (%1); nothing was written")
        .arg(qt_error_string(result.error));
  case Cause::Changed:
    return QStringLiteral("another program put something else at its name while it was "
                          "written; that was left as it is");
  case Cause::IsLink:
    return QStringLiteral("it is a link; nothing is written through it");
  case Cause::System:
  case Cause::Fill:
    break;
  }
  // Root acting for a user, denied where their own link led it.
  if ((result.error == EACCES || result.error == EPERM) && !result.link.empty())
    return QStringLiteral("the link %1 leads to %2 and belongs to %3, who may not write there "
                          "(%4); nothing is written through it")
        .arg(fromNative(result.link), fromNative(result.target),
             QString::fromStdString(filecore::userName(result.linkOwner)),
             qt_error_string(result.error));
  if (result.error == ELOOP && !result.link.empty())
    return QStringLiteral("the link %1 leads to %2, round a loop of links (or through more than 40 "
                          "of them)")
        .arg(fromNative(result.link), fromNative(result.target));
  return qt_error_string(result.error);
}

// The fill writes the whole array with writeFully, and its bool is the fill's success.
QString writeUserFile(const QString& path, const QByteArray& bytes, const WriteOptions& options)
{
  return writeUserFile(
      path, [&](int fd) { return writeFully(fd, bytes.constData(), bytes.size()); }, options);
}

// The core gets the encoded bytes, while the message names the path as the caller gave it, with
// native separators.
QString writeUserFile(const QString& path, const std::function<bool(int fd)>& fill,
                      const WriteOptions& options)
{
  const filecore::Result result =
      filecore::writePath(QFile::encodeName(path).toStdString(), fill, coreOptions(options));
  return message(QDir::toNativeSeparators(path), result);
}

// Only the folder descriptor is known here, so the message names the file by result.file, the path
// the core reports. old goes straight to writeAt.
QString writeUserFileAt(int dirfd, const QByteArray& name, const std::function<bool(int fd)>& fill,
                        const WriteOptions& options, struct stat* old)
{
  const filecore::Result result =
      filecore::writeAt(dirfd, name.toStdString(), fill, coreOptions(options), old);
  return message(fromNative(result.file), result);
}

// Walks as the writer would, without writing anything. Only a refused link gives text (the bare
// clause); success and every other failure give an empty string.
QString linkRefusal(const QString& path)
{
  const filecore::Place place =
      filecore::resolveForWrite(AT_FDCWD, QFile::encodeName(path).toStdString());
  return place.result.cause == filecore::Cause::LinkRefused ? userFileFailure(place.result)
                                                            : QString();
}

// The same walk as linkRefusal, but a refusal comes back as the whole "... cannot be written:
// ...." sentence.
QString writeRefusal(const QString& path)
{
  const filecore::Place place =
      filecore::resolveForWrite(AT_FDCWD, QFile::encodeName(path).toStdString());
  return place.result.cause == filecore::Cause::LinkRefused
             ? message(QDir::toNativeSeparators(path), place.result)
             : QString();
}

// Builds the notice shown before an overwrite. When path is not itself a link, or cannot be
// lstat'ed, only a refusal among its folders is reported. For a link, it says whether the link is
// refused, resolves to no writable place, leads to a non-regular entry, or leads to the file that
// would be replaced.
QString linkNotice(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  // Not a link itself: a link among its folders is told of only when the
  // write will refuse it.
  if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
    return writeRefusal(path);
  const QString shown = QDir::toNativeSeparators(path);
  const filecore::Place place = filecore::resolveForWrite(AT_FDCWD, native.toStdString());
  if (place.result.cause == filecore::Cause::LinkRefused)
    return QStringLiteral("%1 is a symbolic link; %2.").arg(shown, userFileFailure(place.result));
  // The walk gave no folder for a reason other than a refused link.
  if (place.dir < 0)
    return QStringLiteral("%1 is a symbolic link that leads to no file that can be written (%2).")
        .arg(shown, userFileFailure(place.result));
  // What the write would refuse is not offered as a file to replace.
  struct stat target;
  // AT_SYMLINK_NOFOLLOW judges the final entry itself in the held folder. When nothing is there,
  // fstatat fails and the last notice is used.
  if (::fstatat(place.dir, place.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(target.st_mode))
    return QStringLiteral("%1 is a symbolic link that leads to %2, which is not a regular file (a "
                          "pipe, socket or device); nothing will be written through it.")
        .arg(shown, fromNative(place.shown));
  return QStringLiteral("%1 is a symbolic link; replacing it replaces the file it leads to, %2.")
      .arg(shown, fromNative(place.shown));
}

// Uses walkTo, the reader's walk rather than resolveForWrite, and the sentence says "read".
QString readRefusal(const QString& path)
{
  const filecore::Place place = filecore::walkTo(AT_FDCWD, QFile::encodeName(path).toStdString());
  return place.result.cause == filecore::Cause::LinkRefused
             ? QStringLiteral("%1 cannot be read: %2.")
                   .arg(QDir::toNativeSeparators(path), detail::linkSentence(place.result, "read"))
             : QString();
}

// Empty when nothing is at path, so no question is asked. Otherwise the question comes preceded by
// any link notice on its own line.
QString replaceQuestion(const QString& path)
{
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return QString();
  const QString question = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                               .arg(QDir::toNativeSeparators(path));
  const QString notice = linkNotice(path);
  return notice.isEmpty() ? question : notice + QLatin1Char('\n') + question;
}

bool linkMayBeFollowed(int dirfd, uid_t linkOwner)
{
  return filecore::linkMayBeFollowed(dirfd, linkOwner);
}

namespace detail {

// done is set into "nothing is %4 through it", for example "written" or "read".
QString linkSentence(const filecore::Result& result, const char* done)
{
  // One sentence for every program, root or not: root acts for a user only
  // inside that user's folders, so "you" is also the folder's owner there.
  return QStringLiteral("the link %1 leads to %2 and belongs to %3, who is neither you nor the "
                        "owner of its folder; nothing is %4 through it")
      .arg(fromNative(result.link), fromNative(result.target),
           QString::fromStdString(filecore::userName(result.linkOwner)), QLatin1String(done));
}

// Always throws, naming the user through filecore::userName.
void cannotActAs(uid_t uid, int error)
{
  throw std::system_error(error, std::generic_category(),
                          "cannot act with the rights of " + filecore::userName(uid));
}

bool folderOwnerFor(const QByteArray& folder, uid_t* uid, gid_t* gid)
{
  return filecore::folderOwner(folder.toStdString(), uid, gid);
}

} // namespace detail

// Walks native from the working directory, making missing folders with mode when make is set. On
// failure only m_why is filled (and copied to why), and the descriptor stays invalid; an IsFolder
// cause is reported with ENOTDIR's text. On success the folder keeps the descriptor, the walk's
// Result with any link it followed, the owner and group, the shown path and the typed path.
UserFolder UserFolder::walked(const QByteArray& native, bool make, QString* why, mode_t mode)
{
  UserFolder folder;
  const QString path = QFile::decodeName(native);
  filecore::Place place = filecore::openFolder(AT_FDCWD, native.toStdString(), make, mode);
  if (place.dir < 0) {
    // A refused link in the writer's own words, as a write there would say.
    folder.m_why = place.result.cause == filecore::Cause::LinkRefused
                       ? message(QDir::toNativeSeparators(path), place.result)
                       : QStringLiteral("%1 cannot be %2: %3.")
                             .arg(QDir::toNativeSeparators(path),
                                  make ? QStringLiteral("made") : QStringLiteral("opened"),
                                  place.result.cause == filecore::Cause::IsFolder
                                      ? qt_error_string(ENOTDIR)
                                      : userFileFailure(place.result));
    if (why)
      *why = folder.m_why;
    return folder;
  }
  // The descriptor's ownership passes from the local place to the folder.
  folder.m_fd = std::move(place.dir);
  folder.m_via = place.result;
  folder.m_owner = place.owner;
  folder.m_ownerGroup = place.ownerGroup;
  folder.m_path = fromNative(place.shown);
  folder.m_typed = path;
  return folder;
}

UserFolder UserFolder::open(const QString& path, QString* why)
{
  return walked(QFile::encodeName(path), false, why, 0);
}

UserFolder UserFolder::openBytes(const QByteArray& path, QString* why)
{
  return walked(path, false, why, 0);
}

// Same as open, but missing folders on the way are made with mode.
UserFolder UserFolder::make(const QString& path, QString* why, mode_t mode)
{
  return walked(QFile::encodeName(path), true, why, mode);
}

namespace {

// The one writer in a folder held, with the folder's rights (asOwner).
// via: the link of the user root acts for that the walk to the folder
// followed, named where that user may not write.
filecore::Result writeAsOwner(const UserFolder& folder, const QByteArray& name,
                              const std::function<bool(int fd)>& fill, const WriteOptions& options,
                              struct stat* old, bool followLink, const std::string& shown,
                              const filecore::Result& via)
{
  // asOwner may throw when the rights cannot be taken. That becomes a System result naming shown,
  // so callers always get a Result back.
  try {
    filecore::Result result = folder.asOwner([&] {
      return filecore::writeAt(folder.descriptor(), name.toStdString(), fill, coreOptions(options),
                               old, followLink);
    });
    // A permission failure the core tied to no link is tied to the link the walk to this folder
    // followed. userFileFailure then names that link, its target and its owner instead of a bare
    // "Permission denied".
    if (result.cause == filecore::Cause::System &&
        (result.error == EACCES || result.error == EPERM) && result.link.empty()) {
      result.link = via.link;
      result.target = via.target;
      result.linkOwner = via.linkOwner;
    }
    return result;
  } catch (const std::system_error& e) {
    filecore::Result result;
    result.cause = filecore::Cause::System;
    result.error = e.code().value();
    result.file = shown;
    return result;
  }
}

} // namespace

// With no folder held, the file is named by name alone, since there is no path to put before it.
QString UserFolder::write(const QByteArray& name, const std::function<bool(int fd)>& fill,
                          const WriteOptions& options, struct stat* old) const
{
  if (m_fd < 0)
    return QStringLiteral("%1 cannot be written: %2.")
        .arg(QDir::toNativeSeparators(QFile::decodeName(name)), qt_error_string(EBADF));
  return writeWithCause(name, fill, options, old).sentence;
}

// Unlike write, this passes followLink false and returns only the clause, empty on success. No
// shown name is given, because no sentence is built here.
QString UserFolder::replace(const QByteArray& name, const std::function<bool(int fd)>& fill,
                            const WriteOptions& options, struct stat* old) const
{
  if (m_fd < 0)
    return qt_error_string(EBADF);
  return userFileFailure(
      writeAsOwner(*this, name, fill, options, old, false, std::string(), m_via));
}

// Returns both the core's Result and the sentence. The core is given m_path + "/" + name for its
// own reports, while the sentence names the file by typed(name). With no folder held the result is
// EBADF.
UserFolder::Written UserFolder::writeWithCause(const QByteArray& name,
                                               const std::function<bool(int fd)>& fill,
                                               const WriteOptions& options, struct stat* old) const
{
  Written written;
  if (m_fd < 0) {
    written.result.cause = filecore::Cause::System;
    written.result.error = EBADF;
  } else {
    const std::string shown =
        QFile::encodeName(m_path + QLatin1Char('/')).toStdString() + name.toStdString();
    written.result = writeAsOwner(*this, name, fill, options, old, true, shown, m_via);
  }
  // Named as the caller typed it: the links on the way are the user's own.
  written.sentence = message(QDir::toNativeSeparators(typed(name)), written.result);
  return written;
}

// Opens path, always making missing folders: from in's descriptor when in is given, otherwise from
// the working directory. A given but invalid in gives EBADF without walking. With a valid in, the
// walk runs inside in's asOwner, and a thrown error becomes a System result.
UserFolder UserFolder::hold(const QByteArray& path, filecore::Result* result, const UserFolder* in,
                            mode_t mode)
{
  UserFolder folder;
  filecore::Result walked;
  uid_t owner = 0;
  gid_t ownerGroup = 0;
  filecore::Place place;
  const auto walk = [&] {
    place = filecore::openFolder(in ? in->descriptor() : AT_FDCWD, path.toStdString(), true, mode);
  };
  if (in && in->isValid()) {
    // With the rights the walk to in went on with, so what is made here is
    // theirs and their links are judged as theirs.
    owner = in->m_owner;
    ownerGroup = in->m_ownerGroup;
    // When in recorded owner 0 and the program acts as root, holderOf on in's descriptor fills
    // owner and group. These are used only when the walk reports no owner.
    if (owner == 0 && filecore::actingUid() == 0)
      filecore::holderOf(in->m_fd, &owner, &ownerGroup);
    try {
      in->asOwner(walk);
    } catch (const std::system_error& e) {
      place.result.cause = filecore::Cause::System;
      place.result.error = e.code().value();
    }
  } else if (in) {
    place.result.cause = filecore::Cause::System;
    place.result.error = EBADF;
  } else {
    walk();
  }
  if (result)
    *result = place.result;
  // The typed path is cleaned, so "a/./b/" is shown as "a/b".
  const QString typed = QDir::cleanPath(in ? in->typed(path) : QFile::decodeName(path));
  if (place.dir < 0) {
    folder.m_why = place.result.cause == filecore::Cause::LinkRefused
                       ? message(QDir::toNativeSeparators(typed), place.result)
                       : QStringLiteral("%1 cannot be made: %2.")
                             .arg(QDir::toNativeSeparators(typed), userFileFailure(place.result));
    return folder;
  }
  // Readable where it may be read: a folder held for its path only cannot
  // be synced or listed.
  const int readable = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // When "." cannot be opened for reading, the walk's own descriptor is kept as it is.
  folder.m_fd.reset(readable >= 0 ? readable : place.dir.release());
  // A walk owner of 0 means the walk gave none, so the owner worked out above is used instead.
  folder.m_owner = place.owner != 0 ? place.owner : owner;
  folder.m_ownerGroup = place.owner != 0 ? place.ownerGroup : ownerGroup;
  folder.m_via = place.result;
  // Still in's own folder: the link that led the walk to it leads here.
  struct stat here {
  }, there{};
  // Compared by device and inode, so the same folder reached by another spelling also counts.
  if (folder.m_via.link.empty() && in && ::fstat(folder.m_fd, &here) == 0 &&
      ::fstat(in->m_fd, &there) == 0 && here.st_dev == there.st_dev && here.st_ino == there.st_ino)
    folder.m_via = in->m_via;
  folder.m_path = fromNative(place.shown);
  folder.m_typed = typed;
  return folder;
}

// Prefers the typed path so messages keep the user's spelling. A trailing slash is not doubled:
// "/" and "a" give "/a".
QString UserFolder::typed(const QByteArray& name) const
{
  const QString folder = m_typed.isEmpty() ? m_path : m_typed;
  return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
         QFile::decodeName(name);
}

// Empty unless error is a permission error and the walk to this folder followed a link. Then it
// gives the whole message for file, naming that link.
QString UserFolder::deniedThroughLink(const QString& file, int error) const
{
  if ((error != EACCES && error != EPERM) || m_via.link.empty())
    return QString();
  filecore::Result result = m_via;
  result.cause = filecore::Cause::System;
  result.error = error;
  return message(QDir::toNativeSeparators(file), result);
}

// Names that are not a single component (empty, containing "/" or NUL, "." or "..") give EINVAL,
// and no held folder gives EBADF, before any call is made. The new folder takes this one's owner
// and group. Its path and typed path are set even on failure, so m_why can name it.
UserFolder UserFolder::makeFolder(const QByteArray& name, mode_t mode, QString* why) const
{
  UserFolder made;
  if (m_fd < 0 || name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." ||
      name == "..") {
    if (why)
      *why = QStringLiteral("%1 cannot be made: %2.")
                 .arg(QDir::toNativeSeparators(m_path + QLatin1Char('/') + QFile::decodeName(name)),
                      qt_error_string(m_fd < 0 ? EBADF : EINVAL));
    return made;
  }
  int error = 0;
  try {
    made.m_fd.reset(asOwner([&] {
      const int fd = filecore::makeHeldFolder(m_fd, name.constData(), mode);
      // errno is captured inside the lambda, straight after the call, so nothing run later can
      // overwrite it.
      error = errno;
      return fd;
    }));
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  made.m_path = m_path + QLatin1Char('/') + QFile::decodeName(name);
  made.m_typed = typed(name);
  made.m_owner = m_owner;
  made.m_ownerGroup = m_ownerGroup;
  if (made.m_fd < 0)
    made.m_why = QStringLiteral("%1 cannot be made: %2.")
                     .arg(QDir::toNativeSeparators(made.m_typed), qt_error_string(error));
  if (why)
    *why = made.m_why;
  return made;
}

// Gives 0 when no folder is held or the owner's rights cannot be taken.
int UserFolder::sweep(const QRegularExpression& pattern, bool folders) const
{
  if (m_fd < 0)
    return 0;
  try {
    return asOwner([&] { return sweepLeftovers(m_fd, pattern, folders); });
  } catch (const std::system_error&) {
    return 0;
  }
}

namespace {

// The same single-component test makeFolder applies inline.
bool isOnePart(const QByteArray& name)
{
  return !name.isEmpty() && !name.contains('/') && !name.contains('\0') && name != "." &&
         name != "..";
}

} // namespace

namespace {

// Why name in dirfd is not a folder to use: a link is named as one, with
// where it leads, as the writer names the links it will not write through.
QString notAFolder(int dirfd, const QByteArray& name)
{
  struct stat st {};
  if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return QStringLiteral("it is not a folder");
  // readlinkat adds no NUL and returns a byte count. The buffer is cut to that count, or to empty
  // on error, so an unreadable target shows as empty.
  QByteArray target(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(dirfd, name.constData(), target.data(), target.size());
  target.resize(n > 0 ? n : 0);
  return QStringLiteral("it is a symbolic link that leads to %1; nothing is written through it")
      .arg(QDir::toNativeSeparators(QFile::decodeName(target)));
}

} // namespace

// Gets the folder at name directly inside this one, for the acting user only. It is made with 0700
// when make is set, otherwise opened. O_NOFOLLOW with O_DIRECTORY rejects a link or a non-folder
// with ELOOP or ENOTDIR, and notAFolder explains which. Every check runs on the held descriptor,
// and any failure resets it, so an invalid folder carrying m_why comes back.
UserFolder UserFolder::ownFolder(const QByteArray& name, bool make, QString* why) const
{
  UserFolder own;
  own.m_path = m_path + QLatin1Char('/') + QFile::decodeName(name);
  own.m_typed = typed(name);
  own.m_owner = m_owner;
  own.m_ownerGroup = m_ownerGroup;
  QString cause;
  if (m_fd < 0 || !isOnePart(name)) {
    cause = qt_error_string(m_fd < 0 ? EBADF : EINVAL);
  } else {
    try {
      cause = asOwner([&]() -> QString {
        int fd = make ? filecore::makeHeldFolder(m_fd, name.constData(), 0700) : -1;
        // When making fails with EEXIST, the folder already there is opened instead. Any other
        // failure keeps fd at -1 and reports makeHeldFolder's errno.
        if (fd < 0 && (!make || errno == EEXIST))
          fd = ::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
          return notAFolder(m_fd, name);
        if (fd < 0)
          return qt_error_string(errno);
        own.m_fd.reset(fd);
        // Judged on the folder held, which is the one then used.
        struct stat st {};
        if (::fstat(fd, &st) != 0)
          return qt_error_string(errno);
        // Checked whether made or opened: a folder owned by anyone else is not used.
        if (st.st_uid != filecore::actingUid())
          return QStringLiteral("it belongs to another user");
        if (make && (st.st_mode & S_IWUSR) == 0)
          return QStringLiteral("it is read-only");
        // The access of others goes; the user's own is left as they set it.
        if (make && (st.st_mode & 0077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0)
          return qt_error_string(errno);
        return QString();
      });
    } catch (const std::system_error& e) {
      // The exception's own text, such as cannotActAs's "cannot act with the rights of ...",
      // becomes the cause.
      cause = QString::fromLocal8Bit(e.what());
    }
  }
  if (!cause.isEmpty()) {
    own.m_fd.reset();
    own.m_why = QStringLiteral("The folder %1 cannot be used: %2.")
                    .arg(QDir::toNativeSeparators(own.m_typed), cause);
  }
  if (why)
    *why = own.m_why;
  return own;
}

namespace {

// A regular file in the folder held, opened with flags (never through a
// link, never waiting on a FIFO); -1 with errno otherwise.
int openRegularAt(int dirfd, const QByteArray& name, int flags, mode_t mode = 0)
{
  // O_NONBLOCK keeps a FIFO from blocking the open and stays set on the returned file. The type is
  // judged on the open descriptor, so what is checked is what gets used. A folder gives EISDIR,
  // any other non-regular entry EINVAL.
  filecore::Fd fd(::openat(dirfd, name.constData(),
                           flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0)
    return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd.release();
}

} // namespace

// Size is checked once from fstat and again while reading. A file that grows after fstat still
// stops with EFBIG: with limit 100, a 150-byte file fails before reading, and one that grows past
// 100 fails mid-read. bytes is set only on success.
bool UserFolder::read(const QByteArray& name, QByteArray* bytes, QString* why, qint64 limit) const
{
  const QString shown =
      QDir::toNativeSeparators(m_path + QLatin1Char('/') + QFile::decodeName(name));
  int error = 0;
  try {
    error = asOwner([&] {
      if (m_fd < 0 || !isOnePart(name))
        return m_fd < 0 ? EBADF : EINVAL;
      filecore::Fd fd(openRegularAt(m_fd, name, O_RDONLY));
      struct stat st {};
      if (fd < 0 || ::fstat(fd, &st) != 0)
        return errno;
      if (st.st_size > limit)
        return EFBIG;
      QByteArray data;
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // An interrupted read is retried rather than reported.
        if (n < 0 && errno == EINTR)
          continue;
        if (n < 0)
          return errno;
        if (n == 0)
          break;
        if (data.size() + n > limit)
          return EFBIG;
        data.append(buffer, n);
      }
      *bytes = data;
      return 0;
    });
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  if (error && why)
    *why = QStringLiteral("%1 cannot be read: %2.").arg(shown, qt_error_string(error));
  return error == 0;
}

// Creates the file 0600 when it is missing, and O_APPEND writes at its end. A failed write that
// leaves errno at 0 is reported as EIO.
QString UserFolder::append(const QByteArray& name, const QByteArray& bytes) const
{
  int error = 0;
  try {
    error = asOwner([&] {
      if (m_fd < 0 || !isOnePart(name))
        return m_fd < 0 ? EBADF : EINVAL;
      filecore::Fd fd(openRegularAt(m_fd, name, O_WRONLY | O_APPEND | O_CREAT, 0600));
      if (fd < 0 || !writeFully(fd, bytes.constData(), bytes.size()))
        return errno ? errno : EIO;
      return 0;
    });
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  if (!error)
    return QString();
  return QStringLiteral("%1 cannot be written: %2.")
      .arg(QDir::toNativeSeparators(m_path + QLatin1Char('/') + QFile::decodeName(name)),
           qt_error_string(error));
}

// Opens name, creating it 0600 when missing, and takes a non-blocking exclusive flock. The caller
// owns the returned descriptor, and the lock lasts while it stays open. On failure it returns -1
// with errno set; a lock held elsewhere gives EWOULDBLOCK. fd lives outside the lambda so the
// descriptor outlasts asOwner.
int UserFolder::lock(const QByteArray& name) const
{
  int error = 0;
  filecore::Fd fd;
  try {
    error = asOwner([&] {
      if (m_fd < 0 || !isOnePart(name))
        return m_fd < 0 ? EBADF : EINVAL;
      fd.reset(openRegularAt(m_fd, name, O_RDWR | O_CREAT, 0600));
      // errno comes from whichever step failed, the open or the flock.
      return fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno : 0;
    });
  } catch (const std::system_error& e) {
    error = e.code().value();
  }
  if (error) {
    errno = error;
    return -1;
  }
  return fd.release();
}

// Every entry is lstat'ed, so a link is judged as the link. Matching names are gathered first and
// removed only after closedir, so removals do not disturb the listing. Returns how many removeTree
// calls succeeded, or 0 when no folder is held, the folder cannot be listed, or the rights cannot
// be taken.
int UserFolder::removeWhere(
    const std::function<bool(const QByteArray& name, const struct stat& st)>& which) const
{
  if (m_fd < 0)
    return 0;
  try {
    return asOwner([&] {
      // A fresh descriptor for "." is given to fdopendir, because closedir closes it; m_fd stays
      // open.
      filecore::Fd list(::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      DIR* dir = list >= 0 ? ::fdopendir(list) : nullptr;
      if (!dir)
        return 0;
      list.release(); // closedir closes it
      QList<QByteArray> names;
      while (const struct dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        struct stat st {};
        if (name != "." && name != ".." &&
            ::fstatat(m_fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && which(name, st))
          names << name;
      }
      ::closedir(dir);
      int removed = 0;
      for (const QByteArray& name : names)
        removed += filecore::removeTree(m_fd, name.constData()) ? 1 : 0;
      return removed;
    });
  } catch (const std::system_error&) {
    return 0;
  }
}

int makeHeldFolder(int dirfd, const QByteArray& name, mode_t mode)
{
  return filecore::makeHeldFolder(dirfd, name.constData(), mode);
}

// The pattern is anchored to the whole name and must have exactly one capture group, otherwise 0
// is returned at once. The callback gives 0 for any name that does not match or whose capture is
// not a number written as the program writes it.
int sweepLeftovers(int dirfd, const QRegularExpression& pattern, bool folders, bool files)
{
  const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()),
                                 pattern.patternOptions());
  if (!whole.isValid() || whole.captureCount() != 1)
    return 0;
  return filecore::sweep(
      dirfd,
      [&](const char* name) -> pid_t {
        const QRegularExpressionMatch m = whole.match(QFile::decodeName(name));
        if (!m.hasMatch())
          return 0;
        // The number as the program writes it: digits, no leading zero.
        const QString digits = m.captured(1);
        // One to nine ASCII digits with no leading zero, so the value fits in an int: "1234" gives
        // 1234, while "0123", "" or a ten-digit run gives 0.
        if (digits.isEmpty() || digits.front() == QLatin1Char('0') || digits.size() > 9)
          return 0;
        for (const QChar c : digits)
          if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        return pid_t(digits.toInt());
      },
      folders, files);
}

// start is the descriptor path is taken from, for example AT_FDCWD.
int holdUserFolder(const QByteArray& path, filecore::Result* result, int start, mode_t mode)
{
  return filecore::holdFolder(start, path.toStdString(), mode, result);
}

} // namespace platform
