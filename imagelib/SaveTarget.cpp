#include "imagelib/SaveTarget.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/outside/core/Links.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint16 problemCode(const QByteArray& name)
{
  const velm::LinkWalk walk = velm::followLinks(name.toStdString());
  if (walk.result < 1)
    return walk.result;
  struct stat st {};
  const int found = ::lstat(walk.file.c_str(), &st);
  if (found != 0 && errno == ENAMETOOLONG)
    return VELM_ERR_NAME_TOO_LONG;
  if (found == 0) {
    if (S_ISDIR(st.st_mode))
      return VELM_ERR_IS_FOLDER;
    if (!S_ISREG(st.st_mode))
      return VELM_ERR_NOT_FILE;
    if (::geteuid() != 0 && st.st_uid != ::geteuid())
      return VELM_ERR_OTHERS_FILE;
  }
  const std::string folder = velm::folderOf(walk.file);
  struct stat dir {};
  if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
    return VELM_ERR_NO_FOLDER;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? VELM_ERR_READ_ONLY : VELM_ERR_DENIED;
  return 0;
}

} // namespace

QString SaveTargetProblem(const QString& name)
{
  const qint16 code = problemCode(QFile::encodeName(name));
  return code ? SaveFailureText(name, code, LibraryErrorString(code)) : QString();
}

QString SaveFailureText(const QString& name, qint16 code, const QString& reason)
{
  if (code == VELM_ERR_LINK_REFUSED) {
    const velm::LinkWalk walk = velm::followLinks(QFile::encodeName(name).toStdString());
    if (walk.result == VELM_ERR_LINK_REFUSED)
      return QStringLiteral("The image file %1 cannot be written: the link %2 belongs to %3, "
                            "who is neither you nor the owner of its folder, and such a link "
                            "is not followed.")
          .arg(name, QFile::decodeName(QByteArray::fromStdString(walk.refusedLink)),
               QString::fromLocal8Bit(filecore::userName(walk.refusedOwner)));
  }
  if (code == VELM_ERR_OTHERS_FILE) {
    // The file kept its owner and group only where the writer could give
    // them to the file that replaces it: say whose file it is, or which
    // group the user is not in.
    const velm::LinkWalk walk = velm::followLinks(QFile::encodeName(name).toStdString());
    struct stat st {};
    if (walk.result >= 1 && ::lstat(walk.file.c_str(), &st) == 0) {
      if (st.st_uid != ::geteuid())
        return QStringLiteral("The image file %1 cannot be written: the file belongs to %2, "
                              "another user.")
            .arg(name, QString::fromLocal8Bit(filecore::userName(st.st_uid)));
      const struct group* owners = ::getgrgid(st.st_gid);
      return QStringLiteral("The image file %1 cannot be written: the file is in the group %2, "
                            "which you are not in, so a file written in its place could not "
                            "keep that group.")
          .arg(name, owners ? QString::fromLocal8Bit(owners->gr_name) : QString::number(st.st_gid));
    }
  }
  if (code == VELM_ERR_NO_FOLDER) {
    // A part of the way that is there but no folder is named as such.
    const QByteArray encoded = QFile::encodeName(name);
    for (qsizetype slash = encoded.indexOf('/', 1); slash > 0;
         slash = encoded.indexOf('/', slash + 1)) {
      struct stat st {};
      const QByteArray part = encoded.left(slash);
      if (::stat(part.constData(), &st) == 0 && !S_ISDIR(st.st_mode))
        return QStringLiteral("The image file %1 cannot be written: %2 is not a folder.")
            .arg(name, QFile::decodeName(part));
    }
  }
  if (reason.isEmpty() || code == VELM_ERR_WRITE)
    return QStringLiteral("The image file %1 cannot be written.").arg(name);
  QString why = reason;
  why[0] = why[0].toLower();
  return QStringLiteral("The image file %1 cannot be written: %2.").arg(name, why);
}
