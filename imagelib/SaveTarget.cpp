#include "imagelib/SaveTarget.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/outside/core/Links.h"
#include "platform/UserFiles.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the picture writer's walk finds for a save under a name, judged where
// the write will be done: in the folder the walk holds, with the rights it
// goes on with (run as root: those of the user whose folder it holds), never
// by a path looked at again.
struct Judged {
  qint16 code = 0;
  filecore::Result result; // why, in the writer's terms, when code says no
  struct stat file {};     // what is at the name (st_nlink 0: nothing)
  uid_t actor = 0;         // whose rights the write is done with
};

Judged judge(const QByteArray& name)
{
  Judged judged;
  const filecore::Place place = filecore::walkTo(AT_FDCWD, name.toStdString());
  judged.result = place.result;
  if (place.dir < 0) {
    judged.code = velm::errorOf(place.result);
    return judged;
  }
  const auto look = [&] {
    judged.actor = filecore::actingUid();
    if (::fstatat(place.dir, place.name.c_str(), &judged.file, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(judged.file.st_mode)) {
        judged.code = VELM_ERR_IS_FOLDER;
        return;
      }
      if (!S_ISREG(judged.file.st_mode)) {
        judged.code = VELM_ERR_NOT_FILE;
        return;
      }
      // The replacement keeps the owner only where its maker may give it.
      if (judged.actor != 0 && judged.file.st_uid != judged.actor) {
        judged.code = VELM_ERR_OTHERS_FILE;
        return;
      }
    } else {
      judged.file = {};
    }
    // The folder held may take the new file: asked of the descriptor, as
    // the user the write acts as.
    if (::faccessat(place.dir, ".", W_OK | X_OK, AT_EACCESS) != 0) {
      judged.result.cause = filecore::Cause::System;
      judged.result.error = errno;
      judged.code = velm::writeError(errno);
    }
  };
  if (place.owner == 0) {
    look();
  } else if (!filecore::runAs(place.owner, place.ownerGroup, look)) {
    judged.result.cause = filecore::Cause::System;
    judged.result.error = errno;
    judged.code = velm::writeError(errno);
  }
  return judged;
}

// The writer's own sentence where the cause is a link: one refused by the
// rule, or that of the user root acts for, who may not write where it leads.
QString linkSentence(const QString& name, const filecore::Result& result)
{
  const bool refused = result.cause == filecore::Cause::LinkRefused;
  const bool denied = result.cause == filecore::Cause::System &&
                      (result.error == EACCES || result.error == EPERM) && !result.link.empty();
  if (!refused && !denied)
    return QString();
  return QStringLiteral("%1 cannot be written: %2.")
      .arg(QDir::toNativeSeparators(name), platform::userFileFailure(result));
}

QString failureText(const QString& name, const Judged& judged, qint16 code, const QString& reason)
{
  if (code == VELM_ERR_LINK_REFUSED || code == VELM_ERR_DENIED)
    if (const QString sentence = linkSentence(name, judged.result); !sentence.isEmpty())
      return sentence;
  if (code == VELM_ERR_OTHERS_FILE && judged.file.st_nlink > 0) {
    // The file kept its owner and group only where the writer could give
    // them to the file that replaces it: say whose file it is, or which
    // group the user is not in.
    if (judged.file.st_uid != judged.actor)
      return QStringLiteral("The image file %1 cannot be written: the file belongs to %2, "
                            "another user.")
          .arg(name, QString::fromLocal8Bit(filecore::userName(judged.file.st_uid)));
    const struct group* owners = ::getgrgid(judged.file.st_gid);
    return QStringLiteral("The image file %1 cannot be written: the file is in the group %2, "
                          "which you are not in, so a file written in its place could not "
                          "keep that group.")
        .arg(name, owners ? QString::fromLocal8Bit(owners->gr_name)
                          : QString::number(judged.file.st_gid));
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

} // namespace

QString SaveTargetProblem(const QString& name)
{
  const Judged judged = judge(QFile::encodeName(name));
  return judged.code ? failureText(name, judged, judged.code, LibraryErrorString(judged.code))
                     : QString();
}

QString SaveFailureText(const QString& name, qint16 code, const QString& reason)
{
  return failureText(name, judge(QFile::encodeName(name)), code, reason);
}
