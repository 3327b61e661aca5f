/*
 * Opens and reads whole regular files of at most maxWholeFileSize bytes, and backs the writer with
 * two small helpers. openChecked is the one opener: it opens either plainly or by the link rule of
 * filecore::openToRead, then fstats the descriptor and refuses anything not regular or too large.
 * Each refusal gives a sentence naming the file and a code: EINVAL for not regular, EFBIG for too
 * large, EPERM for a refused link, otherwise the errno. readChecked reads through openChecked, and
 * the public pairs differ only in byRule.
 */
#include "platform/WholeFile.h"

#include "platform/UserFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Fills whichever of the sentence and the code the caller asked for and returns -1, so each
// failure path is a single return.
int refuse(const QString& text, int code, QString* error, int* errorCode)
{
  if (error)
    *error = text;
  if (errorCode)
    *errorCode = code;
  return -1;
}

QString shown(const QString& path)
{
  return QDir::toNativeSeparators(path);
}

} // namespace

namespace {

// byRule picks the walk: filecore::openToRead judges links as the writer does and reports why in
// walked, while ::open follows links plainly.
int openChecked(const QString& path, bool byRule, QString* error, int* errorCode, struct stat* info)
{
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  filecore::Result walked;
  const int fd = byRule ? filecore::openToRead(native.toStdString(), &walked)
                        : ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  // Only the rule's walk reports causes; a folder is worded and coded like the S_ISREG refusal
  // below.
  if (fd < 0 && byRule && walked.cause == filecore::Cause::IsFolder)
    return refuse(QStringLiteral("%1 is not a regular file.").arg(shown(path)), EINVAL, error,
                  errorCode);
  if (fd < 0 && byRule && walked.cause == filecore::Cause::LinkRefused)
    return refuse(QStringLiteral("%1 cannot be read: %2.")
                      .arg(shown(path), detail::linkSentence(walked, "read")),
                  EPERM, error, errorCode);
  if (fd < 0) {
    // The walk carries its own error; errno is read only after the plain open.
    const int e = byRule ? walked.error : errno;
    return refuse(QStringLiteral("%1 cannot be opened: %2").arg(shown(path), qt_error_string(e)), e,
                  error, errorCode);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return refuse(QStringLiteral("%1 cannot be read: %2").arg(shown(path), qt_error_string(e)), e,
                  error, errorCode);
  }
  // These checks use the open descriptor, so the file checked is the one read even if the name is
  // swapped afterwards.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return refuse(QStringLiteral("%1 is not a regular file.").arg(shown(path)), EINVAL, error,
                  errorCode);
  }
  if (st.st_size > maxWholeFileSize) {
    ::close(fd);
    return refuse(QStringLiteral("%1 is too large (%2 bytes; at most %3 are read).")
                      .arg(shown(path))
                      .arg(qint64(st.st_size))
                      .arg(maxWholeFileSize),
                  EFBIG, error, errorCode);
  }
  // Reads of a regular file never block; the flag is dropped all the same so
  // the descriptor behaves as an ordinary one.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (info)
    *info = st;
  return fd;
}

bool readChecked(const QString& path, bool byRule, QByteArray& bytes, QString* error,
                 int* errorCode, struct stat* info)
{
  struct stat st;
  const int fd = openChecked(path, byRule, error, errorCode, &st);
  if (fd < 0)
    return false;
  if (info)
    *info = st;
  bytes.clear();
  // Sized from fstat, so an unchanged file fills the buffer in one pass and the loop ends on the
  // next read's 0.
  bytes.resize(qsizetype(st.st_size));
  qint64 have = 0;
  for (;;) {
    // Buffer full: it grows by 64 KiB but never past maxWholeFileSize + 1. With a cap of 100 and a
    // file that grew from 90 to 150 bytes, the buffer goes from 90 to 101 and is filled, and the
    // loop stops.
    if (have == bytes.size()) {
      // The file may have grown since fstat: keep reading, up to the cap.
      if (bytes.size() > maxWholeFileSize)
        break;
      bytes.resize(std::min<qint64>(bytes.size() + 65536, maxWholeFileSize + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, size_t(bytes.size() - have));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      const int e = errno;
      ::close(fd);
      bytes.clear();
      refuse(QStringLiteral("%1 cannot be read: %2").arg(shown(path), qt_error_string(e)), e, error,
             errorCode);
      return false;
    }
    if (n == 0)
      break;
    have += n;
  }
  ::close(fd);
  // Only the one byte past the cap can make have exceed it, which proves the file is too large
  // without reading the rest.
  if (have > maxWholeFileSize) {
    bytes.clear();
    refuse(QStringLiteral("%1 is too large (more than %2 bytes).")
               .arg(shown(path))
               .arg(maxWholeFileSize),
           EFBIG, error, errorCode);
    return false;
  }
  bytes.truncate(qsizetype(have));
  return true;
}

} // namespace

int openRegularFile(const QString& path, QString* error, int* errorCode, struct stat* info)
{
  return openChecked(path, false, error, errorCode, info);
}

bool readWholeFile(const QString& path, QByteArray& bytes, QString* error, int* errorCode,
                   struct stat* info)
{
  return readChecked(path, false, bytes, error, errorCode, info);
}

int openFileByLinkRule(const QString& path, QString* error, int* errorCode, struct stat* info)
{
  return openChecked(path, true, error, errorCode, info);
}

bool readFileByLinkRule(const QString& path, QByteArray& bytes, QString* error, int* errorCode,
                        struct stat* info)
{
  return readChecked(path, true, bytes, error, errorCode, info);
}

// Turns the codes set by refuse back into words without the file's name; any other code is worded
// as a system error.
QString wholeFileFailure(int errorCode)
{
  switch (errorCode) {
  case EINVAL:
    return QStringLiteral("Not a regular file.");
  case EFBIG:
    return QStringLiteral("The file is too large (more than %1 bytes).").arg(maxWholeFileSize);
  default:
    return qt_error_string(errorCode);
  }
}

bool writeFully(int fd, const char* data, qsizetype size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR)
      continue;
    // Without this, a write of 0 bytes would return false with a stale errno.
    if (n == 0)
      errno = EIO; // a regular file that takes nothing: say so, not an older error
    if (n <= 0)
      return false;
    data += n;
    size -= n;
  }
  return true;
}

bool takeOverFile(int fd, const struct stat& old)
{
  return filecore::takeOver(fd, old);
}

QString replaceInFolder(int dir, const QByteArray& name, const std::function<bool(int fd)>& fill,
                        struct stat* oldOut)
{
  // Default options; the result is worded by userFileFailure, without the file's name.
  const filecore::Result result =
      filecore::writeAt(dir, name.toStdString(), fill, filecore::Options{}, oldOut, false);
  return userFileFailure(result);
}

} // namespace platform
