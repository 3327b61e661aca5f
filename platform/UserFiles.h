// The one writer of every program for the files a user keeps, the one rule
// for symbolic links, and the one way a root process acts in another user's
// folder. The work is done by the Qt-free core in platform/filecore.
#pragma once

#include "platform/filecore/FileCore.h"

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <system_error>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

struct WriteOptions {
  mode_t newMode = 0666; // a new file's mode before the umask
  bool keepMode = true;  // a replaced file keeps its permission bits (never setuid/setgid/sticky);
                         // false: newMode & ~umask for it too
  bool sync = true;      // fsync before the rename (a batch may sync once itself)
  QByteArray tempPrefix =
      ".new-"; // temporary name: <prefix><pid>-<serial>.tmp, pid without leading zeros
  bool writableOnly = false; // a file the acting user may not write is not replaced
};

// Writes the file at path, all or nothing: a new exclusive temporary file
// (O_EXCL|O_NOFOLLOW) in the folder held open by descriptor, filled, synced,
// renamed over the name there. Empty when done, else a message that names
// the file and the cause (for a refused link: the link, its target and its
// owner's user name). A replaced file keeps owner and group (or the write is
// refused naming the file), mode at most 0777. A name that is a FIFO,
// socket, device or folder is refused, never replaced. A link at the name,
// or among its folders, is followed only as linkMayBeFollowed() allows.
QString writeUserFile(const QString& path, const QByteArray& bytes,
                      const WriteOptions& options = {});
QString writeUserFile(const QString& path, const std::function<bool(int fd)>& fill,
                      const WriteOptions& options = {});
// The same in a folder already held open by descriptor (name is one
// component, no slash); old, when given, gets the file replaced (st_nlink 0
// when there was none), before fill is called. For the platform's own code:
// a program writes in a folder the platform walked to (UserFolder), never
// in one it opened itself.
QString writeUserFileAt(int dirfd, const QByteArray& name, const std::function<bool(int fd)>& fill,
                        const WriteOptions& options = {}, struct stat* old = nullptr);

// For the question "... already exists. Do you want to replace it?": empty
// when path is not a link, else one sentence saying it is a link and where
// it leads (and, when it would be refused, why).
QString linkNotice(const QString& path);

// The same for a file a program acts on (settings, a program or help page
// named in them), read by the rule it is written by: "<path> cannot be read:
// the link ... ; nothing is read through it." Empty when it would be read.
QString readRefusal(const QString& path);

// A Save As asks this before a file is replaced: "<path> already
// exists.\nDo you want to replace it?", with linkNotice() first when the
// name is a link, so the user hears where the file would go. Empty when
// nothing is at path. Ask writeRefusal() first: what is refused is not asked.
QString replaceQuestion(const QString& path);

// Why the writer would refuse a link at path or among its folders (walked
// as the write will walk it), in words without the file's name; empty when
// it would not.
QString linkRefusal(const QString& path);

// The writer's own sentence for the same refusal, naming the file ("<path>
// cannot be written: ..."), to be shown as it is; empty when it would not.
QString writeRefusal(const QString& path);

// Whether a link owned by linkOwner, found in the folder open as dirfd, may
// be written/followed through: the acting user's own link, or the folder
// owner's.
bool linkMayBeFollowed(int dirfd, uid_t linkOwner);

// The cause of a failed write in words, without the file's name (for
// callers that name the file in their own sentence).
QString userFileFailure(const filecore::Result& result);

namespace detail {
[[noreturn]] void cannotActAs(uid_t uid, int error);
bool folderOwnerFor(const QByteArray& folder, uid_t* uid, gid_t* gid);
// The writer's one sentence for a refused link, without the file's name;
// done says what is not done through it ("written", "read").
QString linkSentence(const filecore::Result& result, const char* done);
} // namespace detail

// Runs work on a thread carrying uid's file-system user id, group id and
// supplementary groups, so the kernel refuses what that user could not do;
// the thread ends afterwards. Not root (or uid root, or already acting as
// uid): runs work directly; inside work acting for another user, asUser
// acts as the user it names. Returns what work returns; an exception of
// work is thrown here.
template <class F> auto asUser(uid_t uid, gid_t gid, F&& work) -> decltype(work())
{
  using R = decltype(work());
  if (::geteuid() != 0 || uid == 0 || filecore::actingUid() == uid)
    return work();
  std::exception_ptr thrown;
  std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
  const bool ran = filecore::runAs(uid, gid, [&] {
    try {
      if constexpr (std::is_void_v<R>)
        work();
      else
        result.emplace(work());
    } catch (...) {
      thrown = std::current_exception();
    }
  });
  if (!ran)
    detail::cannotActAs(uid, errno);
  if (thrown)
    std::rethrow_exception(thrown);
  if constexpr (!std::is_void_v<R>)
    return std::move(*result);
}

// Run as root for a folder that belongs to another user (or is reached
// through another user's folder or link): work runs as that user (asUser).
// Not root, or the folder is root's: runs work directly.
// The folder by its bytes, for names that are not valid UTF-8.
template <class F> auto asFolderOwner(const QByteArray& folder, F&& work) -> decltype(work())
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (filecore::actingUid() != 0 || !detail::folderOwnerFor(folder, &uid, &gid))
    return work();
  return asUser(uid, gid, std::forward<F>(work));
}
template <class F> auto asFolderOwner(const QString& folder, F&& work) -> decltype(work())
{
  return asFolderOwner(QFile::encodeName(folder), std::forward<F>(work));
}

// Run as root with a folder held open that belongs to another user: work
// runs as that user (asUser). Whose rights is read from the descriptor, so
// a folder renamed or swapped since it was opened changes nothing.
template <class F> auto asHolderOf(int dirfd, F&& work) -> decltype(work())
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (filecore::actingUid() != 0 || !filecore::holderOf(dirfd, &uid, &gid))
    return work();
  return asUser(uid, gid, std::forward<F>(work));
}

// A user's folder that the platform walked to and holds: each part of its
// path taken without following links (O_NOFOLLOW), each link met judged by
// linkMayBeFollowed(). Wherever it is moved and whatever is put at its name
// since, this is that folder; the one writer writes in it.
class UserFolder {
public:
  UserFolder() = default;
  UserFolder(UserFolder&& other) noexcept = default;
  UserFolder& operator=(UserFolder&& other) noexcept = default;
  UserFolder(const UserFolder&) = delete;
  UserFolder& operator=(const UserFolder&) = delete;
  ~UserFolder() = default;

  // The folder at path; why (naming the folder and the cause, a refused
  // link with its target and owner) when it cannot be held.
  static UserFolder open(const QString& path, QString* why = nullptr);
  // The same for a path by its bytes (a name that is not UTF-8 has no
  // exact text form).
  static UserFolder openBytes(const QByteArray& path, QString* why = nullptr);
  // The same, each folder missing made by the walk (mode before the umask);
  // run as root, what is made in another user's folder is theirs.
  static UserFolder make(const QString& path, QString* why = nullptr, mode_t mode = 0777);

  bool isValid() const { return m_fd >= 0; }
  // For looking only (fstatat and the like): writes go through write().
  int descriptor() const { return m_fd; }
  // The folder as walked (absolute, links followed), for messages.
  QString path() const { return m_path; }
  // Why it is not held (naming the folder and the cause), when it is not.
  QString error() const { return m_why; }

  // writeUserFile() in this folder: name is one part; a link at it is
  // followed only by the rule. Empty when done, else the writer's sentence.
  QString write(const QByteArray& name, const std::function<bool(int fd)>& fill,
                const WriteOptions& options = {}, struct stat* old = nullptr) const;
  // The same, but a link at the name is refused, never written through;
  // the cause only, without the file's name (for a caller's own sentence).
  QString replace(const QByteArray& name, const std::function<bool(int fd)>& fill,
                  const WriteOptions& options = {}, struct stat* old = nullptr) const;
  // How a write went, for a caller that tells one refused file (a link, a
  // folder or a file not its owner's at the name, the name taken meanwhile)
  // from a folder it cannot write at all: the writer's cause, and its
  // sentence as write() gives it (empty when done).
  struct Written {
    filecore::Result result;
    QString sentence;
    explicit operator bool() const { return bool(result); }
  };
  // write(), telling the cause with the sentence.
  Written writeWithCause(const QByteArray& name, const std::function<bool(int fd)>& fill,
                         const WriteOptions& options = {}, struct stat* old = nullptr) const;
  // The folder at path, relative to in (or absolute, or from the working
  // folder without in), held by the walk with in's rights, each missing
  // folder made (mode before the umask), and held readable where it may
  // be read (for listing and syncing). result gets the walk's cause: a
  // refused link or a file among the folders is told from a folder that
  // cannot be made.
  static UserFolder hold(const QByteArray& path, filecore::Result* result,
                         const UserFolder* in = nullptr, mode_t mode = 0777);
  // The writer's sentence for file (here) when error (EACCES, EPERM) met
  // acting here is that of a user root acts for, whose own link led the
  // walk here: it names the link, where it leads and its owner. Empty when
  // no such link was followed.
  QString deniedThroughLink(const QString& file, int error) const;
  // A new folder in this one, made and held (makeHeldFolder), as the owner
  // of this one when run as root.
  UserFolder makeFolder(const QByteArray& name, mode_t mode, QString* why = nullptr) const;
  // sweepLeftovers() here, as the owner of this folder when run as root.
  int sweep(const QRegularExpression& pattern, bool folders = false) const;

  // A private folder in this one, of the user whose rights are used here
  // (asOwner), held: name is one part and never a link. With make, it is
  // made (0700) where missing, refused when its owner made it read-only,
  // and the access of others is taken away. Refused (why names it and the
  // cause) when it is a link, not a folder, or another user's.
  UserFolder ownFolder(const QByteArray& name, bool make, QString* why = nullptr) const;
  // The regular file name here, never through a link, whole when it has at
  // most limit bytes; false with why (naming the file) otherwise.
  bool read(const QByteArray& name, QByteArray* bytes, QString* why,
            qint64 limit = 16 * 1024 * 1024) const;
  // Adds bytes at the end of the regular file name here, made (0600) where
  // missing, never through a link. Empty when done, else why, naming it.
  QString append(const QByteArray& name, const QByteArray& bytes) const;
  // The regular file name here (made 0600 where missing, never through a
  // link) held open with an exclusive lock taken without waiting, for as
  // long as the descriptor is; -1 with errno otherwise (EWOULDBLOCK: held
  // by another).
  int lock(const QByteArray& name) const;
  // Removes each entry here for which which() is true (which looks only):
  // a folder with everything in it, anything else itself, never what a
  // link leads to. How many went.
  int removeWhere(
      const std::function<bool(const QByteArray& name, const struct stat& st)>& which) const;

  // Runs work with the rights everything in this folder is done with: run
  // as root, those of the user whose folder the walk held on its way here
  // (read from the descriptor it held, never from a path), so a link of
  // theirs that led elsewhere leads root nowhere they could not go; else
  // work runs directly.
  template <class F> auto asOwner(F&& work) const -> decltype(work())
  {
    if (m_owner != 0)
      return asUser(m_owner, m_ownerGroup, std::forward<F>(work));
    return asHolderOf(m_fd, std::forward<F>(work));
  }

private:
  static UserFolder walked(const QByteArray& path, bool make, QString* why, mode_t mode);
  // name in this folder as the caller typed the folder's path.
  QString typed(const QByteArray& name) const;

  filecore::Fd m_fd;
  QString m_path;
  QString m_typed; // the path as asked, links and all, for messages
  QString m_why;
  uid_t m_owner = 0;
  gid_t m_ownerGroup = 0;
  filecore::Result m_via; // the walk's link of the user root acts for, if it followed one
};

// A new folder made in dirfd and held by the descriptor it was made with:
// mkdirat, then openat(O_NOFOLLOW|O_DIRECTORY) and a check (a folder, ours,
// empty) that it is the one just made; -1 with errno otherwise.
int makeHeldFolder(int dirfd, const QByteArray& name, mode_t mode);

// The folder a path names (relative to a folder the platform walked to, or
// to the working folder), made where missing, held open by the writer's own
// walk: every link among its folders judged as a write judges it, every
// missing folder made and held by makeHeldFolder. -1 when refused or not
// made, with why in result (userFileFailure words it).
int holdUserFolder(const QByteArray& path, filecore::Result* result, int start = AT_FDCWD,
                   mode_t mode = 0777);

// Removes a program's own leftovers from the folder open as dirfd: entries
// whose whole name matches pattern, whose one capture is a process id
// written without leading zeros of a process no longer running, that belong
// to the acting user; regular files unless files is false, and folders with
// all in them (never following links) when folders is true. Gives how many.
int sweepLeftovers(int dirfd, const QRegularExpression& pattern, bool folders = false,
                   bool files = true);

} // namespace platform
