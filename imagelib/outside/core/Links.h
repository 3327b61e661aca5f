// Following symbolic links to the file a name stands for, as the kernel
// follows them for a program: in a folder that everyone may write and that
// has the sticky bit (such as /tmp), only a link owned by the follower or
// by the folder's owner is followed. Another user's link there could send
// a save to a file the user never named. Header only, no Qt: the writers
// and the bindings judge a name the same way.
#pragma once

#include "../ilerrors.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace velm {

struct LinkWalk {
  std::string file;        // the name at the end of the links (may not exist yet)
  int16_t result = 1;      // 1, or why the name leads to no file (VELM_ERR_*)
  std::string refusedLink; // the link not followed
  uid_t refusedOwner = 0;  // and its owner
};

inline std::string folderOf(const std::string& path)
{
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a link with this owner may be followed out of folder.
inline bool linkMayBeFollowed(const std::string& folder, uid_t linkOwner)
{
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0)
    return false;
  const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return !shared || linkOwner == ::geteuid() || linkOwner == dir.st_uid;
}

// Walks the name one part at a time, judging every link met on the way,
// among the folders as well as at the end. The file returned is an absolute
// name whose folders hold no link, so opening its folder without following
// any link (openFolderOf) opens what was judged.
inline LinkWalk followLinks(const std::string& name)
{
  LinkWalk walk;
  std::string done; // absolute, without links; empty for the root
  if (name.empty() || name.front() != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
      walk.result = VELM_ERR_NO_FOLDER;
      return walk;
    }
    done = cwd;
    std::free(cwd);
    if (done == "/")
      done.clear();
  }
  std::vector<std::string> rest; // the parts still to go, the next one last
  const auto push = [&rest](const std::string& path) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
      const size_t slash = std::min(path.find('/', from), path.size());
      parts.push_back(path.substr(from, slash - from));
      from = slash + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push(name);
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.back();
    rest.pop_back();
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      // Up from what is no folder leads nowhere, as the system has it.
      struct stat folder {};
      if (::stat(done.empty() ? "/" : done.c_str(), &folder) != 0) {
        walk.result = errno == EACCES ? VELM_ERR_DENIED : VELM_ERR_NO_FOLDER;
        return walk;
      }
      if (!S_ISDIR(folder.st_mode)) {
        walk.result = VELM_ERR_NO_FOLDER;
        return walk;
      }
      done.erase(std::min(done.rfind('/'), done.size()));
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (!linkMayBeFollowed(done.empty() ? "/" : done, st.st_uid)) {
      walk.result = VELM_ERR_LINK_REFUSED;
      walk.refusedLink = next;
      walk.refusedOwner = st.st_uid;
      return walk;
    }
    if (++links > 40) {
      walk.result = VELM_ERR_LINK_LOOP;
      return walk;
    }
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(next.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) {
      walk.result = VELM_ERR_WRITE;
      return walk;
    }
    const std::string target(buf.data(), size_t(n));
    if (target.front() == '/')
      done.clear();
    push(target);
  }
  walk.file = done.empty() ? "/" : done;
  // "name/" names a folder, whatever the last part is.
  if (!name.empty() && name.back() == '/')
    walk.file += "/.";
  return walk;
}

// Opens the folder of a file found by followLinks without following any
// link: a folder swapped for a link since it was judged is not opened
// (errno ELOOP or EXDEV). Where the system has no such open, only the last
// part is kept from being a link.
inline int openFolderOf(const std::string& file)
{
  const std::string folder = folderOf(file);
  open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, folder.c_str(), &how, sizeof how);
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
    return int(fd);
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace velm
