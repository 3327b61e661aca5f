/*
 * Opens an absolute path for reading only when no name on it is a symbolic link. The openat2 call
 * is tried first. Where the kernel lacks it or a filter denies it, the path is walked from "/"
 * instead: each name is opened relative to the folder descriptor opened just before it, with
 * O_NOFOLLOW, so a link is refused rather than followed.
 */
#include "platform/ReadWalk.h"

#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kReadFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

int openByWalk(const QByteArray& path)
{
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0)
    return -1;
  QList<QByteArray> parts;
  for (const QByteArray& n : path.split('/'))
    if (!n.isEmpty() && n != ".")
      parts.append(n);
  // A path such as "/" or "/./" names no file once empty parts and "." are dropped, so it is
  // refused as a folder.
  if (parts.isEmpty()) {
    ::close(dir);
    errno = EISDIR;
    return -1;
  }
  // At most two descriptors are open at a time: the folder reached so far is closed as soon as its
  // next name is opened.
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (parts[i] == "..") {
      ::close(dir);
      errno = EINVAL;
      return -1;
    }
    const int next = ::openat(dir, parts[i].constData(),
                              last ? kReadFlags : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // errno is kept before close(), which may change it.
    const int saved = errno;
    ::close(dir);
    if (next < 0) {
      // A link where a folder was is refused like openat2 refuses it.
      errno = saved == ENOTDIR ? ELOOP : saved;
      return -1;
    }
    dir = next;
  }
  return dir;
}

} // namespace

int openWithoutLinks(const QByteArray& path)
{
  if (!path.startsWith('/')) {
    errno = EINVAL;
    return -1;
  }
#ifdef SYS_openat2
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how);
  if (fd >= 0)
    return int(fd);
  // Older kernels, and sandboxes that filter the call, get the walk.
  if (errno != ENOSYS && errno != EPERM)
    return -1;
#endif
  return openByWalk(path);
}

int openWithoutLinksByWalk(const QByteArray& path)
{
  if (!path.startsWith('/')) {
    errno = EINVAL;
    return -1;
  }
  return openByWalk(path);
}

} // namespace platform
