#include "imagelib/SaveTarget.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/outside/core/Links.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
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
  if (reason.isEmpty() || code == VELM_ERR_WRITE)
    return QStringLiteral("The image file %1 cannot be written.").arg(name);
  QString why = reason;
  why[0] = why[0].toLower();
  return QStringLiteral("The image file %1 cannot be written: %2.").arg(name, why);
}
