#include "FileCore.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace filecore {

namespace {

constexpr int kMaxLinks = 40;

Result failure(Cause cause, int error, const std::string& file)
{
  Result r;
  r.cause = cause;
  r.error = error;
  r.file = file;
  return r;
}

std::string readLinkAt(int dir, const char* name)
{
  std::vector<char> buf(PATH_MAX + 1);
  for (;;) {
    const ssize_t n = ::readlinkat(dir, name, buf.data(), buf.size());
    if (n < 0)
      return std::string();
    if (size_t(n) < buf.size())
      return std::string(buf.data(), size_t(n));
    buf.resize(buf.size() * 2);
  }
}

// The absolute name of an open folder, for messages only.
std::string pathOf(int fd)
{
  if (fd == AT_FDCWD) {
    char* cwd = ::getcwd(nullptr, 0);
    std::string p = cwd ? cwd : ".";
    std::free(cwd);
    return p;
  }
  return readLinkAt(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd)).c_str());
}

// The walked path, kept for messages: absolute, without "." and "..".
class Shown {
public:
  void reset(const std::string& base)
  {
    parts_.clear();
    push(base);
  }
  void push(const std::string& path)
  {
    size_t from = 0;
    while (from <= path.size()) {
      const size_t slash = std::min(path.find('/', from), path.size());
      step(path.substr(from, slash - from));
      from = slash + 1;
    }
  }
  void step(const std::string& part)
  {
    if (part.empty() || part == ".")
      return;
    if (part == "..") {
      if (!parts_.empty())
        parts_.pop_back();
      return;
    }
    parts_.push_back(part);
  }
  std::string with(const std::string& last) const
  {
    std::string p;
    for (const std::string& s : parts_)
      p += "/" + s;
    if (!last.empty())
      p += "/" + last;
    return p.empty() ? "/" : p;
  }

private:
  std::vector<std::string> parts_;
};

// The parts of a path, the first one last (so the next is taken from the back).
void pushParts(std::vector<std::string>& rest, const std::string& path)
{
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = std::min(path.find('/', from), path.size());
    parts.push_back(path.substr(from, slash - from));
    from = slash + 1;
  }
  rest.insert(rest.end(), parts.rbegin(), parts.rend());
}

bool onlyFolderMarks(const std::vector<std::string>& rest)
{
  for (const std::string& p : rest)
    if (!p.empty() && p != ".")
      return false;
  return true;
}

int openRoot()
{
  return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// A name for messages: a zero byte, which would end it there, written out.
std::string visible(const std::string& name)
{
  std::string out;
  for (const char c : name)
    out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

} // namespace

uid_t actingUid()
{
  // An id that is never valid changes nothing and gives the current one.
  return uid_t(::syscall(SYS_setfsuid, uid_t(-1)));
}

gid_t actingGid()
{
  return gid_t(::syscall(SYS_setfsgid, gid_t(-1)));
}

bool linkMayBeFollowed(int dirfd, uid_t linkOwner)
{
  // The acting user's own, and those of the user running the program (root
  // acting for a user made them itself).
  const uid_t me = actingUid();
  if (linkOwner == me || linkOwner == ::geteuid())
    return true;
  // Root follows another user's link only while acting as that user: with
  // root's rights it would write wherever the link's owner points it.
  if (me == 0)
    return false;
  struct stat dir {};
  if (::fstat(dirfd, &dir) != 0)
    return false;
  return linkOwner == dir.st_uid;
}

namespace {

// What a walk ends on: a file's place (its folder and last name), or a
// folder, found or made.
enum class Want { File, Folder, MakeFolder };

struct Walk {
  Want want = Want::File;
  mode_t mode = 0777;
  bool handOver = false; // root goes on with the rights of a user whose folder it holds
  Place place;
  Shown shown;
  std::vector<std::string> rest;
  int links = 0;
  std::string whole;  // the path asked for, as walked would show it
  Result via;         // acting for a user: the last link of theirs followed
  size_t viaRest = 0; // the parts left after that link: fewer once past where it leads

  // A step into a folder: beyond where the followed link leads, a denial
  // there is the folder's own, not the link's.
  void stepped()
  {
    if (rest.size() < viaRest)
      via = Result();
  }

  Place fail(Cause cause, int error, const std::string& last = std::string())
  {
    // Out of descriptors or memory: the part reached says nothing of the
    // cause; the path acted on is named.
    const bool anywhere = error == EMFILE || error == ENFILE || error == ENOMEM;
    place.result = failure(cause, error, anywhere && !whole.empty() ? whole : shown.with(last));
    if (cause == Cause::System && (error == EACCES || error == EPERM))
      passedVia(place.result);
    return std::move(place);
  }

  // Where root acting for a user is denied, or holds a place, through a
  // link of that user's: the link, so a refusal can say where it led.
  void passedVia(Result& result) const
  {
    if (via.link.empty() || actingUid() == ::geteuid())
      return;
    result.link = via.link;
    result.target = via.target;
    result.linkOwner = via.linkOwner;
  }

  // Root holding another user's folder goes on with that user's rights, so
  // their links are judged as theirs and what is made there is theirs.
  Place handOff(Fd& cur)
  {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!handOver || actingUid() != 0 || !holderOf(cur.get(), &uid, &gid))
      return Place();
    Place done;
    handOver = false;
    if (!runAs(uid, gid, [&] { done = from(cur); }))
      return fail(Cause::System, errno);
    done.owner = uid;
    done.ownerGroup = gid;
    return done;
  }

  Place from(Fd& cur)
  {
    bool atFolder = true; // the walk ends on a folder unless a last part is found
    int made = 0;
    while (!rest.empty()) {
      const std::string part = std::move(rest.back());
      rest.pop_back();
      const bool last = onlyFolderMarks(rest);
      const bool asFolder = want != Want::File || !rest.empty(); // "name/" names a folder
      if (part.empty() || part == ".")
        continue;
      if (part == "..") {
        // Up from where the walk really is, as the kernel goes up.
        const int up = ::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0)
          return fail(Cause::System, errno);
        cur.reset(up);
        shown.step(part);
        stepped();
        atFolder = true;
        continue;
      }
      struct stat st {};
      if (::fstatat(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int e = errno;
        if (e == ENOENT && last && !asFolder) {
          place.name = part;
          atFolder = false;
          break;
        }
        if (e == ENOENT && want == Want::MakeFolder) {
          // Made by the walk and held by the descriptor it was made with;
          // something put at the name meanwhile is looked at again.
          const int folder = makeHeldFolder(cur.get(), part.c_str(), mode);
          if (folder < 0 && (errno != EEXIST || ++made > 3))
            return fail(Cause::System, errno, part);
          if (folder < 0) {
            rest.push_back(part);
            continue;
          }
          cur.reset(folder);
          shown.step(part);
          stepped();
          continue;
        }
        return fail(e == ENOENT && last && want == Want::File ? Cause::IsFolder : Cause::System, e,
                    part);
      }
      if (S_ISLNK(st.st_mode)) {
        const std::string target = readLinkAt(cur.get(), part.c_str());
        if (!linkMayBeFollowed(cur.get(), st.st_uid)) {
          Place refused = fail(Cause::LinkRefused, EPERM, part);
          refused.result.link = shown.with(part);
          refused.result.target = target;
          refused.result.linkOwner = st.st_uid;
          refused.result.byRoot = actingUid() == 0;
          return refused;
        }
        if (++links > kMaxLinks) {
          // Named, with where it leads: the system's own words name no link.
          Place loop = fail(Cause::System, ELOOP, part);
          loop.result.link = shown.with(part);
          loop.result.target = target;
          loop.result.linkOwner = st.st_uid;
          return loop;
        }
        if (target.empty())
          return fail(Cause::System, ENOENT, part);
        if (st.st_uid == actingUid() && actingUid() != ::geteuid()) {
          via.link = shown.with(part);
          via.target = target;
          via.linkOwner = st.st_uid;
          viaRest = rest.size();
        }
        if (target.front() == '/') {
          cur.reset(openRoot());
          if (cur.get() < 0)
            return fail(Cause::System, errno);
          shown.reset(std::string());
        }
        pushParts(rest, target);
        continue;
      }
      if (last && !asFolder) {
        if (S_ISDIR(st.st_mode))
          return fail(Cause::IsFolder, EISDIR, part);
        place.name = part;
        atFolder = false;
        break;
      }
      const int next =
          ::openat(cur.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) {
        const int e = errno;
        // Swapped for a link since it was looked at: judged as a link.
        if (::fstatat(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode) && links < kMaxLinks) {
          rest.push_back(part);
          ++links;
          continue;
        }
        return fail(Cause::System, e, part);
      }
      cur.reset(next);
      shown.step(part);
      stepped();
      atFolder = true;
      if (Place handed = handOff(cur); handed.dir >= 0 || handed.result.cause != Cause::None)
        return handed;
    }
    if (want == Want::File && atFolder)
      return fail(Cause::IsFolder, EISDIR);
    place.shown = shown.with(place.name);
    place.result.file = place.shown;
    passedVia(place.result);
    place.dir = std::move(cur);
    return std::move(place);
  }

  Place run(int start, const std::string& path)
  {
    if (path.empty())
      return fail(Cause::System, ENOENT);
    // A name with a zero byte would be cut there by every call below.
    if (path.find('\0') != std::string::npos) {
      place.result =
          failure(Cause::System, EINVAL,
                  path.front() == '/' ? visible(path) : pathOf(start) + "/" + visible(path));
      return std::move(place);
    }
    const std::string base = path.front() == '/' ? std::string() : pathOf(start);
    shown.reset(base);
    shown.push(path);
    whole = shown.with(std::string());
    Fd cur(path.front() == '/' ? openRoot()
                               : ::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (cur.get() < 0)
      return fail(Cause::System, errno);
    shown.reset(base);
    pushParts(rest, path);
    // A relative walk starts in a folder it holds already.
    if (path.front() != '/')
      if (Place handed = handOff(cur); handed.dir >= 0 || handed.result.cause != Cause::None)
        return handed;
    return from(cur);
  }
};

} // namespace

Place resolve(int start, const std::string& path)
{
  Walk walk;
  return walk.run(start, path);
}

Place walkTo(int start, const std::string& path)
{
  Walk walk;
  walk.handOver = true;
  return walk.run(start, path);
}

Place openFolder(int start, const std::string& path, bool make, mode_t mode)
{
  Walk walk;
  walk.want = make ? Want::MakeFolder : Want::Folder;
  walk.mode = mode;
  walk.handOver = true;
  return walk.run(start, path);
}

mode_t currentUmask()
{
  // Read without changing it (umask() would race with other threads).
  FILE* f = std::fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!f)
    return mask;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "Umask:", 6) == 0) {
      mask = mode_t(std::strtoul(line + 6, nullptr, 8));
      break;
    }
  }
  std::fclose(f);
  return mask;
}

bool takeOver(int fd, const struct stat& old, bool keepMode, mode_t mode)
{
  struct stat now;
  if (::fstat(fd, &now) != 0)
    return false;
  // Only when they differ: a user may not name a group of theirs they are
  // not in, even one the file already has.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) != 0)
    return false;
  // Never setuid, setgid or sticky: no program bytes become a privileged
  // program (a change of owner has cleared them already).
  return ::fchmod(fd, (keepMode ? old.st_mode : mode) & 0777) == 0;
}

namespace {

// A replaced file's access ACL is part of its permission bits: it is
// kept, and one the folder's default ACL gave the new file is dropped where
// the old file had none. The mode alone would give the owning group what
// the old ACL's mask allowed its named users, and the default ACL's users
// what the old file never gave them.
bool keepAccessAcl(int dir, const std::string& name, const struct stat& old, int fd)
{
  static const char kAcl[] = "system.posix_acl_access";
  const auto unsupported = [](int e) { return e == ENODATA || e == ENOTSUP || e == EOPNOTSUPP; };
  std::vector<char> acl;
  Fd was(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // Gone or replaced meanwhile: the commit will see it; nothing to keep.
  if (was.get() >= 0 && ::fstat(was.get(), &st) == 0 && st.st_dev == old.st_dev &&
      st.st_ino == old.st_ino) {
    // Through /proc: a descriptor opened only for its path has no xattr calls of its own.
    const std::string proc = "/proc/self/fd/" + std::to_string(was.get());
    for (;;) {
      const ssize_t size = ::getxattr(proc.c_str(), kAcl, nullptr, 0);
      if (size < 0 && unsupported(errno))
        break;
      if (size < 0)
        return false;
      acl.resize(size_t(size));
      const ssize_t n = ::getxattr(proc.c_str(), kAcl, acl.data(), acl.size());
      if (n >= 0) {
        acl.resize(size_t(n));
        break;
      }
      if (errno != ERANGE)
        return false;
    }
  }
  if (!acl.empty())
    return ::fsetxattr(fd, kAcl, acl.data(), acl.size(), 0) == 0;
  if (::fremovexattr(fd, kAcl) != 0 && !unsupported(errno))
    return false;
  return ::fchmod(fd, old.st_mode & 0777) == 0;
}

} // namespace

Replacement::~Replacement()
{
  abandon();
  if (dir_ >= 0)
    ::close(dir_);
}

void Replacement::abandon()
{
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && dir_ >= 0)
    ::unlinkat(dir_, temp_.c_str(), 0);
  temp_.clear();
}

Result Replacement::failed(Cause cause, int error)
{
  abandon();
  Result result = failure(cause, error, shown_);
  if (cause == Cause::System && (error == EACCES || error == EPERM)) {
    result.link = via_.link;
    result.target = via_.target;
    result.linkOwner = via_.linkOwner;
  }
  return result;
}

namespace {

// Run as root in a folder held open that belongs to another user: the new
// file is made with that user's rights, so root follows no link of theirs
// and writes nothing they could not. Whose rights is read from the folder
// held, never from a path that may since lead elsewhere.
Result asHolderOf(int dirfd, const std::string& shown, const std::function<Result()>& open)
{
  uid_t uid = 0;
  gid_t gid = 0;
  if (actingUid() != 0 || !holderOf(dirfd, &uid, &gid))
    return open();
  Result result;
  if (!runAs(uid, gid, [&] { result = open(); }))
    return failure(Cause::System, errno, shown);
  return result;
}

// The process id in a temporary name of this writer, "<prefix><pid>-<serial>.tmp"
// (numbers without leading zeros); 0 for any other name.
pid_t leftoverOf(const char* entry, const std::string& prefix)
{
  const std::string name(entry);
  if (prefix.empty() || name.compare(0, prefix.size(), prefix) != 0)
    return 0;
  size_t at = prefix.size();
  const auto number = [&](long* value) {
    const size_t from = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - from < 10)
      ++at;
    if (at == from || name[from] == '0' || (at < name.size() && name[at] >= '0' && name[at] <= '9'))
      return false;
    *value = std::strtol(name.substr(from, at - from).c_str(), nullptr, 10);
    return true;
  };
  long pid = 0;
  long serial = 0;
  if (!number(&pid) || name.compare(at, 1, "-") != 0)
    return 0;
  ++at;
  if (!number(&serial) || name.compare(at, std::string::npos, ".tmp") != 0 || pid > INT_MAX)
    return 0;
  return pid_t(pid);
}

} // namespace

Place resolveForWrite(int start, const std::string& path)
{
  return walkTo(start, path);
}

Result Replacement::open(int dirfd, const std::string& name, const Options& options,
                         bool followLink)
{
  // A zero byte would cut the name short: another file would be written.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return failure(Cause::System, EINVAL, pathOf(dirfd) + "/" + visible(name));
  const std::string shown = pathOf(dirfd) + "/" + name;
  return asHolderOf(dirfd, shown, [&] {
    // What is at the name, for a caller that asks also when it is refused.
    if (::fstatat(dirfd, name.c_str(), &old_, AT_SYMLINK_NOFOLLOW) != 0)
      old_ = {};
    if (followLink)
      return openIn(resolve(dirfd, name), options, true);
    Place place;
    place.dir.reset(::openat(dirfd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    place.name = name;
    place.shown = shown;
    place.result = failure(Cause::System, errno, place.shown);
    return openIn(std::move(place), options, false);
  });
}

Result Replacement::open(const std::string& path, const Options& options)
{
  Place place = walkTo(AT_FDCWD, path);
  if (place.dir < 0 || place.owner == 0)
    return openIn(std::move(place), options, true);
  // With the rights the walk went on with: a link of the user's that led
  // out of their folders leads root nowhere they could not write.
  Result result;
  const uid_t uid = place.owner;
  const gid_t gid = place.ownerGroup;
  const std::string shown = place.shown;
  if (!runAs(uid, gid, [&] { result = openIn(std::move(place), options, true); }))
    return failure(Cause::System, errno, shown);
  return result;
}

Result Replacement::openIn(Place place, const Options& options, bool followLink)
{
  if (fd_ >= 0 || dir_ >= 0)
    return failure(Cause::System, EBUSY, place.shown);
  // The name is judged again in the folder held open: a link swapped in
  // since the walk is walked and judged in its turn.
  for (int attempt = 0;; ++attempt) {
    if (place.dir < 0)
      return place.result;
    if (::fstatat(place.dir, place.name.c_str(), &old_, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        return failure(Cause::System, errno, place.shown);
      old_ = {};
      old_.st_nlink = 0;
      break;
    }
    if (!S_ISLNK(old_.st_mode))
      break;
    if (!followLink)
      return failure(Cause::IsLink, ELOOP, place.shown);
    if (attempt == 3)
      return failure(Cause::System, ELOOP, place.shown);
    Place again = resolve(place.dir, place.name);
    place = std::move(again);
  }
  dir_ = place.dir.release();
  // Where root acting for a user is denied through a link of theirs.
  via_ = place.result;
  name_ = place.name;
  shown_ = place.shown;
  sync_ = options.sync;
  const bool replacing = old_.st_nlink > 0;
  if (replacing && S_ISDIR(old_.st_mode))
    return failure(Cause::IsFolder, EISDIR, shown_);
  if (replacing && !S_ISREG(old_.st_mode))
    return failure(Cause::NotRegular, EINVAL, shown_);
  if (replacing && options.writableOnly &&
      ::faccessat(dir_, name_.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
    return failed(Cause::System, errno);

  // What a write of a program killed since left here goes first.
  sweep(
      dir_, [&](const char* entry) { return leftoverOf(entry, options.tempPrefix); }, false);

  static std::atomic<unsigned long> serial{0};
  const std::string stem = options.tempPrefix + std::to_string(::getpid()) + "-";
  for (int attempt = 0; fd_ < 0; ++attempt) {
    const std::string temp = stem + std::to_string(++serial) + ".tmp";
    // Private until it has the owner and mode of the file it replaces.
    fd_ = ::openat(dir_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   replacing ? 0600 : (options.newMode & 0777));
    if (fd_ >= 0) {
      temp_ = temp;
      if (stepHook())
        stepHook()(Step::TemporaryMade, dir_, temp_);
    } else if (errno != EEXIST || attempt == 1000)
      return failed(Cause::System, errno);
  }
  if (replacing && !takeOver(fd_, old_, options.keepMode, options.newMode & ~currentUmask()))
    return failed(Cause::OwnerNotKept, errno);
  if (replacing && options.keepMode && !keepAccessAcl(dir_, name_, old_, fd_))
    return failed(Cause::OwnerNotKept, errno);
  return failure(Cause::None, 0, shown_);
}

int Replacement::takeFd()
{
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Result Replacement::commit()
{
  if (temp_.empty())
    return failure(Cause::System, EBADF, shown_);
  if (fd_ >= 0) {
    if (sync_ && ::fsync(fd_) != 0)
      return failed(Cause::System, errno);
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0 && errno != EINTR)
      return failed(Cause::System, errno);
  }
  const bool replacing = old_.st_nlink > 0;
  if (replacing) {
    // Whatever took the name while the file was written is not replaced
    // unseen: a FIFO, a folder or another file is left to its maker. A link
    // put there is replaced itself (the rename never writes through it), so
    // what it names is left alone; whether the old file's inode number was
    // given to the link must not decide that.
    struct stat now {};
    if (::fstatat(dir_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(now.st_mode) &&
        (now.st_dev != old_.st_dev || now.st_ino != old_.st_ino))
      return failed(Cause::Changed, EEXIST);
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0)
      return failed(Cause::System, errno);
  } else {
    int r =
        int(::syscall(SYS_renameat2, dir_, temp_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE));
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) // a file system without it
      r = ::renameat(dir_, temp_.c_str(), dir_, name_.c_str());
    if (r != 0)
      return failed(errno == EEXIST ? Cause::Changed : Cause::System, errno);
  }
  temp_.clear();
  return failure(Cause::None, 0, shown_);
}

namespace {

// The rest of a write once the file is open (opened says how that went).
Result fillAndCommit(Replacement& file, const Result& opened,
                     const std::function<bool(int fd)>& fill, struct stat* old)
{
  if (old)
    *old = file.old();
  if (!opened)
    return opened;
  errno = 0;
  if (!fill(file.fd())) {
    const int e = errno ? errno : EIO;
    file.abandon();
    return failure(Cause::Fill, e, file.shown());
  }
  return file.commit();
}

} // namespace

Result writeAt(int dirfd, const std::string& name, const std::function<bool(int fd)>& fill,
               const Options& options, struct stat* old, bool followLink)
{
  Replacement file;
  const Result opened = file.open(dirfd, name, options, followLink);
  return fillAndCommit(file, opened, fill, old);
}

Result writePath(const std::string& path, const std::function<bool(int fd)>& fill,
                 const Options& options, struct stat* old)
{
  Replacement file;
  const Result opened = file.open(path, options);
  return fillAndCommit(file, opened, fill, old);
}

std::function<void(Step step, int dirfd, const std::string& name)>& stepHook()
{
  static std::function<void(Step, int, const std::string&)> hook;
  return hook;
}

int makeHeldFolder(int dirfd, const char* name, mode_t mode)
{
  if (::mkdirat(dirfd, name, mode) != 0)
    return -1;
  if (stepHook())
    stepHook()(Step::FolderMade, dirfd, name);
  Fd fd(::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0)
    return -1;
  // The folder just made: ours and empty. One swapped in since the mkdir
  // is another's or holds something.
  struct stat st {};
  bool ours = ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == actingUid();
  if (ours) {
    const int copy = ::dup(fd.get());
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
      if (copy >= 0)
        ::close(copy);
      ours = false;
    } else {
      while (const struct dirent* entry = ::readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          ours = false;
      ::rewinddir(dir); // the offset is shared with fd
      ::closedir(dir);
    }
  }
  if (!ours) {
    errno = EEXIST;
    return -1;
  }
  return fd.release();
}

namespace {

bool removeTreeAt(int dirfd, const char* name, int depth)
{
  struct stat st {};
  if (::fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT;
  if (!S_ISDIR(st.st_mode))
    return ::unlinkat(dirfd, name, 0) == 0;
  if (depth > 256)
    return false;
  const int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  for (const std::string& n : names)
    ok = removeTreeAt(fd, n.c_str(), depth + 1) && ok;
  ::closedir(dir);
  return ok && ::unlinkat(dirfd, name, AT_REMOVEDIR) == 0;
}

bool processIsRunning(pid_t pid)
{
  if (::kill(pid, 0) != 0 && errno != EPERM)
    return false;
  // A process that has ended but is not reaped yet still answers kill(0);
  // it runs no more ("Z" after the name in its stat line).
  char buffer[512] = {};
  FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!stat)
    return true;
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
  std::fclose(stat);
  buffer[n] = '\0';
  const char* close = std::strrchr(buffer, ')');
  return !(close && close[1] == ' ' && close[2] == 'Z');
}

} // namespace

bool removeTree(int dirfd, const char* name)
{
  return removeTreeAt(dirfd, name, 0);
}

int sweep(int dirfd, const std::function<pid_t(const char* name)>& match, bool folders, bool files)
{
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const pid_t pid = match(entry->d_name);
    if (pid > 0 && !processIsRunning(pid))
      names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  const uid_t me = actingUid();
  int removed = 0;
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != me)
      continue;
    if (S_ISREG(st.st_mode) ? files && ::unlinkat(dirfd, name.c_str(), 0) == 0
                            : folders && S_ISDIR(st.st_mode) && removeTree(dirfd, name.c_str()))
      ++removed;
  }
  return removed;
}

namespace {

std::vector<gid_t> groupsOf(uid_t uid, gid_t gid)
{
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return {gid};
  int count = 32;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  while (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) {
    if (count <= int(groups.size()) || count > 65536)
      return {gid};
    groups.resize(size_t(count));
  }
  groups.resize(size_t(count));
  return groups;
}

} // namespace

bool runAs(uid_t uid, gid_t gid, const std::function<void()>& work)
{
  const std::vector<gid_t> groups = groupsOf(uid, gid);
  bool ran = false;
  int error = 0;
  // A thread of its own: the raw calls change this thread's credentials
  // only (glibc's wrappers would change every thread of the process), and
  // they end with it.
  std::thread thread([&] {
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0) {
      error = errno;
      return;
    }
    ::syscall(SYS_setfsgid, gid);
    ::syscall(SYS_setfsuid, uid);
    if (actingGid() != gid || actingUid() != uid) {
      error = EPERM;
      return;
    }
    ran = true;
    work();
  });
  thread.join();
  if (!ran)
    errno = error;
  return ran;
}

namespace {

// The user's own group where the user is known; else the folder's.
gid_t groupOf(uid_t uid, gid_t folderGid)
{
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  return ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found
             ? found->pw_gid
             : folderGid;
}

} // namespace

bool holderOf(int dirfd, uid_t* uid, gid_t* gid)
{
  struct stat st {};
  if (::fstat(dirfd, &st) != 0 || st.st_uid == 0)
    return false;
  *uid = st.st_uid;
  *gid = groupOf(st.st_uid, st.st_gid);
  return true;
}

bool folderOwner(const std::string& folder, uid_t* uid, gid_t* gid)
{
  return folderOwnerAt(AT_FDCWD, folder, uid, gid);
}

bool folderOwnerAt(int start, const std::string& folder, uid_t* uid, gid_t* gid)
{
  Fd cur(folder.empty() || folder.front() != '/'
             ? ::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC)
             : openRoot());
  if (cur.get() < 0)
    return false;
  uid_t other = 0; // the last user other than root met on the way
  gid_t otherGid = 0;
  // A relative name starts in a folder that is on its way too.
  struct stat from {};
  if ((folder.empty() || folder.front() != '/') && ::fstat(cur.get(), &from) == 0 &&
      from.st_uid != 0) {
    other = from.st_uid;
    otherGid = from.st_gid;
  }
  std::vector<std::string> rest;
  pushParts(rest, folder);
  int links = 0;
  while (!rest.empty()) {
    const std::string part = std::move(rest.back());
    rest.pop_back();
    if (part.empty() || part == ".")
      continue;
    struct stat st {};
    if (part != ".." && ::fstatat(cur.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      break; // the rest is still to be made: the deepest folder decides
    if (part != ".." && S_ISLNK(st.st_mode)) {
      // Only where a link may lead: one of neither root nor its folder's
      // owner is refused by the write, and must not choose whose rights it
      // gets (its owner's, who would then be following their own link).
      struct stat holder {};
      if (st.st_uid != 0 && (::fstat(cur.get(), &holder) != 0 || holder.st_uid != st.st_uid))
        break;
      const std::string target = readLinkAt(cur.get(), part.c_str());
      if (target.empty() || ++links > kMaxLinks)
        break;
      if (target.front() == '/')
        cur.reset(openRoot());
      pushParts(rest, target);
      continue;
    }
    const int next =
        ::openat(cur.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0)
      break;
    cur.reset(next);
    struct stat here {};
    if (::fstat(cur.get(), &here) == 0 && here.st_uid != 0) {
      other = here.st_uid;
      otherGid = here.st_gid;
    }
  }
  struct stat deepest {};
  if (cur.get() < 0 || ::fstat(cur.get(), &deepest) != 0)
    return false;
  if (deepest.st_uid != 0) {
    other = deepest.st_uid;
    otherGid = deepest.st_gid;
  }
  if (other == 0)
    return false;
  *uid = other;
  *gid = groupOf(other, otherGid);
  return true;
}

int openToRead(const std::string& path, Result* result)
{
  Place place = walkTo(AT_FDCWD, path);
  if (place.dir < 0) {
    *result = place.result;
    return -1;
  }
  int fd = -1;
  int error = 0;
  const auto open = [&] {
    fd = ::openat(place.dir, place.name.c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    error = errno;
  };
  // With the rights the walk went on with, as a write would be.
  if (place.owner != 0 ? !runAs(place.owner, place.ownerGroup, open) : (open(), false))
    error = errno;
  if (fd < 0) {
    *result = failure(Cause::System, error, place.shown);
    return -1;
  }
  *result = failure(Cause::None, 0, place.shown);
  return fd;
}

std::string userName(uid_t uid)
{
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return found->pw_name;
  return "user " + std::to_string(uid);
}

int holdFolder(int start, const std::string& path, mode_t mode, Result* result)
{
  // The writer's own walk, each missing folder made; held readable where
  // the folder may be read, for listing and syncing.
  Place place = openFolder(start, path, true, mode);
  if (result)
    *result = place.result;
  if (place.dir < 0)
    return -1;
  int held = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held < 0 && errno == EACCES)
    held = place.dir.release();
  else if (held < 0 && result)
    *result = failure(Cause::System, errno, place.shown);
  return held;
}

bool removeFileAt(int dirfd, const std::string& name, const struct stat& expected)
{
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return false;
  }
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  if (!S_ISREG(st.st_mode) || st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
    errno = ESTALE;
    return false;
  }
  return ::unlinkat(dirfd, name.c_str(), 0) == 0;
}

} // namespace filecore
