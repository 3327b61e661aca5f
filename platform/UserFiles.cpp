#include "platform/UserFiles.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

filecore::Options coreOptions(const WriteOptions& options)
{
  filecore::Options o;
  o.newMode = options.newMode;
  o.keepMode = options.keepMode;
  o.sync = options.sync;
  o.tempPrefix = options.tempPrefix.toStdString();
  return o;
}

QString fromNative(const std::string& s)
{
  return QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(s)));
}

QString message(const QString& file, const filecore::Result& result)
{
  if (result)
    return QString();
  return QStringLiteral("%1 cannot be written: %2.").arg(file, userFileFailure(result));
}

} // namespace

QString userFileFailure(const filecore::Result& result)
{
  using filecore::Cause;
  switch (result.cause) {
  case Cause::None:
    return QString();
  case Cause::LinkRefused:
    if (result.byRoot)
      return QStringLiteral("the link %1 leads to %2 and belongs to %3; run as root, a program "
                            "writes through another user's link only with that user's rights, "
                            "and nothing is written through it")
          .arg(fromNative(result.link), fromNative(result.target),
               QString::fromStdString(filecore::userName(result.linkOwner)));
    return QStringLiteral("the link %1 leads to %2 and belongs to %3, who is neither you nor the "
                          "owner of its folder; nothing is written through it")
        .arg(fromNative(result.link), fromNative(result.target),
             QString::fromStdString(filecore::userName(result.linkOwner)));
  case Cause::IsFolder:
    return QStringLiteral("it is a folder");
  case Cause::NotRegular:
    return QStringLiteral("it is not a regular file (a pipe, socket or device); it is left as "
                          "it is");
  case Cause::OwnerNotKept:
    return QStringLiteral("its owner and group cannot be kept (%1); nothing was written")
        .arg(qt_error_string(result.error));
  case Cause::Changed:
    return QStringLiteral("another program put something else at its name while it was "
                          "written; that was left as it is");
  case Cause::IsLink:
    return QStringLiteral("it is a link; nothing is written through it");
  case Cause::System:
  case Cause::Fill:
    break;
  }
  if (result.error == ELOOP && !result.link.empty())
    return QStringLiteral("the link %1 leads to %2, round a loop of links (or through more than 40 "
                          "of them)")
        .arg(fromNative(result.link), fromNative(result.target));
  return qt_error_string(result.error);
}

QString writeUserFile(const QString& path, const QByteArray& bytes, const WriteOptions& options)
{
  return writeUserFile(
      path, [&](int fd) { return writeFully(fd, bytes.constData(), bytes.size()); }, options);
}

QString writeUserFile(const QString& path, const std::function<bool(int fd)>& fill,
                      const WriteOptions& options)
{
  const filecore::Result result =
      filecore::writePath(QFile::encodeName(path).toStdString(), fill, coreOptions(options));
  return message(QDir::toNativeSeparators(path), result);
}

QString writeUserFileAt(int dirfd, const QByteArray& name, const std::function<bool(int fd)>& fill,
                        const WriteOptions& options, struct stat* old)
{
  const filecore::Result result =
      filecore::writeAt(dirfd, name.toStdString(), fill, coreOptions(options), old);
  return message(fromNative(result.file), result);
}

QString linkRefusal(const QString& path)
{
  const filecore::Place place =
      filecore::resolveForWrite(AT_FDCWD, QFile::encodeName(path).toStdString());
  return place.result.cause == filecore::Cause::LinkRefused ? userFileFailure(place.result)
                                                            : QString();
}

QString linkNotice(const QString& path)
{
  const QByteArray native = QFile::encodeName(path);
  struct stat st;
  if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
    return QString();
  const QString shown = QDir::toNativeSeparators(path);
  const filecore::Place place = filecore::resolveForWrite(AT_FDCWD, native.toStdString());
  if (place.result.cause == filecore::Cause::LinkRefused)
    return QStringLiteral("%1 is a symbolic link; %2.").arg(shown, userFileFailure(place.result));
  if (place.dir < 0)
    return QStringLiteral("%1 is a symbolic link that leads to no file that can be written (%2).")
        .arg(shown, userFileFailure(place.result));
  // What the write would refuse is not offered as a file to replace.
  struct stat target;
  if (::fstatat(place.dir, place.name.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0 &&
      !S_ISREG(target.st_mode))
    return QStringLiteral("%1 is a symbolic link that leads to %2, which is not a regular file (a "
                          "pipe, socket or device); nothing will be written through it.")
        .arg(shown, fromNative(place.shown));
  return QStringLiteral("%1 is a symbolic link; replacing it replaces the file it leads to, %2.")
      .arg(shown, fromNative(place.shown));
}

bool linkMayBeFollowed(int dirfd, uid_t linkOwner)
{
  return filecore::linkMayBeFollowed(dirfd, linkOwner);
}

namespace detail {

void cannotActAs(uid_t uid, int error)
{
  throw std::system_error(error, std::generic_category(),
                          "cannot act with the rights of " + filecore::userName(uid));
}

bool folderOwnerFor(const QByteArray& folder, uid_t* uid, gid_t* gid)
{
  return filecore::folderOwner(folder.toStdString(), uid, gid);
}

} // namespace detail

int makeHeldFolder(int dirfd, const QByteArray& name, mode_t mode)
{
  return filecore::makeHeldFolder(dirfd, name.constData(), mode);
}

int sweepLeftovers(int dirfd, const QRegularExpression& pattern, bool folders)
{
  const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()),
                                 pattern.patternOptions());
  if (!whole.isValid() || whole.captureCount() != 1)
    return 0;
  return filecore::sweep(
      dirfd,
      [&](const char* name) -> pid_t {
        const QRegularExpressionMatch m = whole.match(QFile::decodeName(name));
        if (!m.hasMatch())
          return 0;
        // The number as the program writes it: digits, no leading zero.
        const QString digits = m.captured(1);
        if (digits.isEmpty() || digits.front() == QLatin1Char('0') || digits.size() > 9)
          return 0;
        for (const QChar c : digits)
          if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
        return pid_t(digits.toInt());
      },
      folders);
}

int holdUserFolder(const QByteArray& path, filecore::Result* result, int start, mode_t mode)
{
  return filecore::holdFolder(start, path.toStdString(), mode, result);
}

} // namespace platform
