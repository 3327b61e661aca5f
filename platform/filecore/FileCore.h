// The one way every program of the suite writes a file in a folder a user
// named, and the one rule for symbolic links, without Qt: the platform
// layer wraps it for the programs, the outside image libraries use it as it
// is. Plain POSIX and Linux system calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include <unistd.h>

namespace filecore {

// A descriptor held and closed once: by its holder's end, or by reset().
// It reads as the int it holds, for the system calls that look with it.
class Fd {
public:
  explicit Fd(int fd = -1) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept
  {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const noexcept { return fd_; }
  operator int() const noexcept { return fd_; }
  // Hands the descriptor over: the caller closes it.
  int release() noexcept
  {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) noexcept
  {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

// Why a write or a walk did not happen.
enum class Cause {
  None,
  System,       // a call failed: error holds errno
  LinkRefused,  // a link whose owner is neither the acting user nor its folder's owner
  IsFolder,     // the name is a folder
  NotRegular,   // a FIFO, socket or device
  OwnerNotKept, // the replaced file's owner or group cannot be kept
  Changed,      // the name was replaced by something else while the file was written
  Fill,         // the caller's fill failed (error holds errno, EIO when it set none)
  IsLink,       // a link at the name where links are not followed
};

struct Result {
  Cause cause = Cause::None;
  int error = 0;
  std::string file;    // the file meant, as far as the name was walked
  std::string link;    // LinkRefused: the link not followed; for root acting for a user, the
                       // last link of theirs followed, when denied (EACCES, EPERM) right where
                       // it leads (not in a folder further on)
  std::string target;  // and where it leads
  uid_t linkOwner = 0; // and its owner
  bool byRoot = false; // refused to root, which follows only its own links
  explicit operator bool() const { return cause == Cause::None; }
};

struct Options {
  mode_t newMode = 0666;            // a new file's mode before the umask
  bool keepMode = true;             // a replaced file keeps its permission bits
  bool sync = true;                 // fsync before the rename
  std::string tempPrefix = ".new-"; // <prefix><pid>-<serial>.tmp
  bool writableOnly = false;        // a file the acting user may not write is not replaced,
                                    // though its folder's rights would allow it (EACCES)
};

// The file-system user and group ids of the calling thread: whom the kernel
// judges its file operations for (differs from the effective ids in asUser).
uid_t actingUid();
gid_t actingGid();

// Whether a link owned by linkOwner in the folder open as dirfd may be
// followed: only the acting user's own links and those of the folder's
// owner, who could have put anything there anyway. In a sticky folder that
// everyone may write this is the kernel's own protected_symlinks rule.
// Acting as root, only root's own: another user's link is followed with
// that user's rights (runAs), never with root's; root's own links stay
// followed while it acts for that user.
bool linkMayBeFollowed(int dirfd, uid_t linkOwner);

// Where a name leads: its folder held open (O_PATH, never reached through a
// link that was not judged) and the last part, which is no link when
// judged. dir is -1 when the walk failed (result says why).
struct Place {
  Fd dir;
  std::string name;
  std::string shown; // the path of the file, as walked (for messages)
  Result result;
  // Run as root: the user whose folder the walk held and whose rights it
  // went on with (walkTo, openFolder); what is done at the place is done
  // with them, wherever their links led. 0 when the walk kept root's.
  uid_t owner = 0;
  gid_t ownerGroup = 0;
};

// Walks path one part at a time from start (AT_FDCWD, or a folder
// descriptor for a relative path), each folder opened from the one before
// without following links, each link met judged by linkMayBeFollowed and
// followed only then (at most 40). The last part may not exist yet.
Place resolve(int start, const std::string& path);
// resolve() as a write walks it: run as root, once the walk holds a folder
// of another user it goes on with that user's rights (runAs), so their links
// are judged as theirs.
Place walkTo(int start, const std::string& path);
// The same, for a question or a message beforehand.
Place resolveForWrite(int start, const std::string& path);
// Walks path as walkTo() does to a folder and holds it (dir; name empty).
// With make, each folder missing is made by the walk (mode before the
// umask) and held by the descriptor it was made with: nothing is made
// beyond a link the rule refuses, and, run as root, what is made in another
// user's folder is theirs.
Place openFolder(int start, const std::string& path, bool make = false, mode_t mode = 0777);
// Opens the file at path for reading, walked as walkTo() walks it: a link
// met on the way or at the name is followed only by the rule, so a file a
// program acts on is read by the rule it is written by. -1 with result set
// otherwise. Never waits on a FIFO (O_NONBLOCK stays set).
int openToRead(const std::string& path, Result* result);

// A file being replaced: open() makes the new exclusive temporary file in
// the folder (O_EXCL | O_NOFOLLOW), owned and moded as the file it replaces
// (its access ACL too); commit() syncs and renames it over the name in that
// folder. Anything not committed is removed. Run as root, the file is made
// with the rights of the owner of the folder held (runAs), the walk as
// walkTo() walks. A temporary file of this writer left by a process that is
// gone (its prefix, this user's) is swept from the folder first.
class Replacement {
public:
  Replacement() = default;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  // In the folder open as dirfd (the caller still closes its own), the name
  // one part: a link there is followed by the rule, or, without followLink,
  // refused (IsLink).
  Result open(int dirfd, const std::string& name, const Options& options = {},
              bool followLink = true);
  // A path: resolve() from AT_FDCWD.
  Result open(const std::string& path, const Options& options = {});
  int fd() const { return fd_; }
  // What was at the name (st_nlink 0 when nothing was).
  const struct stat& old() const { return old_; }
  // The folder and name finally written.
  int folder() const { return dir_; }
  const std::string& shown() const { return shown_; }
  // Hands fd() over to the caller (a stdio stream, say), who then syncs and
  // closes it before commit().
  int takeFd();
  // Syncs and closes fd() (unless taken), then renames the file over the
  // name, unless something else took the name meanwhile (Changed).
  Result commit();
  // Drops the temporary file.
  void abandon();

private:
  Result openIn(Place place, const Options& options, bool followLink);
  Result failed(Cause cause, int error);

  int dir_ = -1;
  std::string name_;
  std::string temp_;
  std::string shown_;
  int fd_ = -1;
  bool sync_ = true;
  struct stat old_ {};
  Result via_; // the walk's link of the user root acts for, if one was followed
};

// All of it at once: open, fill (false = failure, errno kept), commit.
// old, when given, gets what was at the name before fill is called.
Result writeAt(int dirfd, const std::string& name, const std::function<bool(int fd)>& fill,
               const Options& options = {}, struct stat* old = nullptr, bool followLink = true);
Result writePath(const std::string& path, const std::function<bool(int fd)>& fill,
                 const Options& options = {}, struct stat* old = nullptr);

// Readies fd, the new file for one that old describes: its owner and group
// (or false, errno set: the caller then writes nothing) and, with keepMode,
// its permission bits without setuid, setgid or sticky, else mode.
bool takeOver(int fd, const struct stat& old, bool keepMode = true, mode_t mode = 0);

// The umask of the process, read without changing it.
mode_t currentUmask();

// A new folder in dirfd, held by the descriptor it was made with: -1 with
// errno when it cannot be made or what is found there is not the folder
// just made (errno EEXIST).
int makeHeldFolder(int dirfd, const char* name, mode_t mode);

// Removes name in dirfd with everything in it, never following a link.
bool removeTree(int dirfd, const char* name);

// Removes leftovers in dirfd: entries for which match gives the process id
// that made them (> 0, else the entry is not one), of a process no longer
// running, owned by the acting user: regular files when files, folders
// (with all in them) when folders. How many went.
int sweep(int dirfd, const std::function<pid_t(const char* name)>& match, bool folders,
          bool files = true);

// Runs work on a new thread whose file-system user, group and supplementary
// groups are uid's (groups: the user's, from the user database, or only gid
// for an unknown user). Raw system calls: they change only that thread.
// False when the thread's ids could not be set (work then does not run).
bool runAs(uid_t uid, gid_t gid, const std::function<void()>& work);

// Whose rights a root process takes for folder: the owner of the folder the
// path leads to (its deepest existing folder), or, where that is root's, the
// last other user whose folder the walk passed through. The walk follows
// only links of root or of their folder's owner (another's stops it, where
// the write will refuse it). False when that is root itself (or nothing was
// found).
bool folderOwner(const std::string& folder, uid_t* uid, gid_t* gid);
// The same for a path relative to the folder open as start (or AT_FDCWD),
// whose owner counts as one met on the way.
bool folderOwnerAt(int start, const std::string& folder, uid_t* uid, gid_t* gid);

// Whose rights a root process takes in the folder open as dirfd: its owner
// (by fstat on the descriptor, never by a path), with the owner's own group
// where the owner is known. False when that is root.
bool holderOf(int dirfd, uid_t* uid, gid_t* gid);

// Points between two steps of the writer where another process could act,
// for tests that act there: a folder just made (before it is opened and
// checked), a temporary file just made (before it takes the old file's
// owner and mode). Called with the folder and the name; unset normally.
enum class Step { FolderMade, TemporaryMade };
std::function<void(Step step, int dirfd, const std::string& name)>& stepHook();

// The user name of uid, or "user <uid>".
std::string userName(uid_t uid);

// The folder path leads to, held open (read-only, or for its path only
// where it may not be read): walked from start (AT_FDCWD, or a folder
// descriptor for a relative path) one part at a time as resolve() walks,
// each link judged by linkMayBeFollowed, each missing folder made there by
// makeHeldFolder with mode. Run as root for another user's folder, with
// that user's rights (runAs). -1 when it is refused or cannot be made;
// result says why (for a refused link: the link, its target and owner).
int holdFolder(int start, const std::string& path, mode_t mode, Result* result);

// Removes the regular file name in the folder open as dirfd when it is
// still the file expected describes (device and inode), never following a
// link; false with errno otherwise (ESTALE when something else is there).
bool removeFileAt(int dirfd, const std::string& name, const struct stat& expected);

} // namespace filecore
