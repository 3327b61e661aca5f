#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace platform {

// The largest file that is read whole (settings, pages, palettes): far above
// any real one, low enough that a hostile file cannot exhaust memory.
constexpr qint64 maxWholeFileSize = 64 * 1024 * 1024;

// Opens path for reading without blocking (a FIFO does not hang the open)
// and checks that it is a regular file of at most maxWholeFileSize bytes.
// Gives the descriptor (close it), or -1 with *error set and *errorCode the
// errno value (ENOENT for a missing file, EINVAL for a file that is not
// regular, EFBIG for one too large). info, when given, gets the file's stat.
int openRegularFile(const QString& path, QString* error, int* errorCode = nullptr,
                    struct stat* info = nullptr);

// Reads a whole regular file of sane size; false (with *error, *errorCode as
// above) for anything else. A file that grows past the cap while it is read
// is refused too.
bool readWholeFile(const QString& path, QByteArray& bytes, QString* error, int* errorCode = nullptr,
                   struct stat* info = nullptr);

// The same for a file a program acts on (settings, a program or page named
// in them): the path is walked as the writer walks it, so a link met is
// followed only where a write would follow it (errorCode EPERM, the error
// naming the link, its target and its owner, where it is not).
int openFileByLinkRule(const QString& path, QString* error, int* errorCode = nullptr,
                       struct stat* info = nullptr);
bool readFileByLinkRule(const QString& path, QByteArray& bytes, QString* error,
                        int* errorCode = nullptr, struct stat* info = nullptr);

// The cause of a failed openRegularFile or readWholeFile without the file's
// name, for callers that name the file in their own words.
QString wholeFileFailure(int errorCode);

// Writes all size bytes at data to fd, going on after a signal; false (errno
// set) when a write fails or takes nothing.
bool writeFully(int fd, const char* data, qsizetype size);

// Readies fd, a new file about to be renamed over the file old describes:
// it gets that file's owner and group (a file the root user writes for
// someone stays theirs) and its permission bits without setuid, setgid or
// sticky, so no program bytes become a privileged program. False with errno
// set when the owner or group cannot be kept; the caller then writes
// nothing.
bool takeOverFile(int fd, const struct stat& old);

// Replaces name in the folder open as dir (a descriptor, O_PATH will do)
// with the bytes fill writes, through writeUserFileAt() with its default
// options, except that a link at the name is refused, never written
// through. Empty when done, else why not, without the file's name (nothing
// then changed); old, when given, gets the file replaced (st_nlink 0 when
// there was none).
QString replaceInFolder(int dir, const QByteArray& name, const std::function<bool(int fd)>& fill,
                        struct stat* old = nullptr);

} // namespace platform
