// Reading a file by a path on which no name may be a link: for readers that
// judged a file by its real path and must open that very file later, so a
// link put on the way since is refused rather than followed.
#pragma once

#include <QByteArray>

namespace platform {

// Opens an absolute path for reading (O_RDONLY, O_NONBLOCK, never a
// controlling terminal) when no name on it is a link: openat2 with
// RESOLVE_NO_SYMLINKS where the kernel has it, else a walk from "/" with
// O_NOFOLLOW on every name. A link on the way is refused with ELOOP, a ".."
// with EINVAL. -1 with errno set.
int openWithoutLinks(const QByteArray& path);
// The walk itself, for kernels without openat2.
int openWithoutLinksByWalk(const QByteArray& path);

} // namespace platform
