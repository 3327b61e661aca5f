// Following symbolic links to the file a name stands for, as the kernel
// follows them for a program: in a folder that everyone may write and that
// has the sticky bit (such as /tmp), only a link owned by the follower or
// by the folder's owner is followed. Another user's link there could send
// a save to a file the user never named. Header only, no Qt: the writers
// and the bindings judge a name the same way.
#pragma once

#include "../ilerrors.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace velm {

struct LinkWalk {
  std::string file;        // the name at the end of the links (may not exist yet)
  int16_t result = 1;      // 1, VELM_ERR_LINK_REFUSED or VELM_ERR_LINK_LOOP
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

inline LinkWalk followLinks(std::string path)
{
  LinkWalk walk;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      walk.file = path;
      return walk;
    }
    if (!linkMayBeFollowed(folderOf(path), st.st_uid)) {
      walk.result = VELM_ERR_LINK_REFUSED;
      walk.refusedLink = path;
      walk.refusedOwner = st.st_uid;
      return walk;
    }
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
    if (n <= 0) {
      walk.result = VELM_ERR_WRITE;
      return walk;
    }
    const std::string link(buf.data(), size_t(n));
    const size_t slash = path.rfind('/');
    path =
        link.front() == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
  }
  walk.result = VELM_ERR_LINK_LOOP;
  return walk;
}

} // namespace velm
