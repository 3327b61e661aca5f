// Entries of a user's folder renamed, made and listed by the shell's core,
// the folder held by the writer's walk (each link on the way judged by the
// one rule) and the entry acted on by name in the folder held. Qt Core and
// the Qt-free core only, and header only, so that the shell's core (which
// has no platform layer) uses it.
#pragma once

#include "platform/filecore/FileCore.h"

#include <QByteArray>

#include <cerrno>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Renames from to to in folder, never replacing: 0, or the errno. Where the
// file system refuses to be asked not to replace, a hard link and the
// removal of the old name do it (a link cannot replace either). refusal
// gets the walk's result when it did not reach the folder (the link it
// refused, where it leads, its owner), for the message.
inline int renameInFolder(const QByteArray& folder, const QByteArray& from, const QByteArray& to,
                          filecore::Result* refusal = nullptr)
{
  const filecore::Place place = filecore::openFolder(AT_FDCWD, folder.toStdString());
  if (refusal)
    *refusal = place.dir < 0 ? place.result : filecore::Result();
  if (place.dir < 0)
    return place.result.error ? place.result.error : EACCES;
  if (::renameat2(place.dir, from.constData(), place.dir, to.constData(), RENAME_NOREPLACE) == 0)
    return 0;
  const int err = errno;
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return err;
  if (::linkat(place.dir, from.constData(), place.dir, to.constData(), 0) != 0)
    return errno == EPERM ? err : errno;
  if (::unlinkat(place.dir, from.constData(), 0) != 0) {
    const int e2 = errno;
    ::unlinkat(place.dir, to.constData(), 0);
    return e2;
  }
  return 0;
}

// A new folder name in folder (mode before the umask): 0, or the errno.
inline int makeFolderIn(const QByteArray& folder, const QByteArray& name, mode_t mode)
{
  const filecore::Place place = filecore::openFolder(AT_FDCWD, folder.toStdString());
  if (place.dir < 0)
    return place.result.error ? place.result.error : EACCES;
  return ::mkdirat(place.dir, name.constData(), mode) == 0 ? 0 : errno;
}

// The folder at path with every folder missing on the way made by the walk
// (mode before the umask): 0, or the errno.
inline int makeFolderPath(const QByteArray& path, mode_t mode)
{
  const filecore::Place place = filecore::openFolder(AT_FDCWD, path.toStdString(), true, mode);
  return place.dir >= 0 ? 0 : place.result.error ? place.result.error : EACCES;
}

// The folder, held open to be read (listed, its entries looked at): -1 with
// errno when the walk refuses it or it cannot be read.
inline int openFolderToList(const QByteArray& folder)
{
  const filecore::Place place = filecore::openFolder(AT_FDCWD, folder.toStdString());
  if (place.dir < 0) {
    errno = place.result.error ? place.result.error : EACCES;
    return -1;
  }
  return ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

} // namespace platform
