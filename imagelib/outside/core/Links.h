// Where a name leads for the picture writers and the bindings, in the
// libraries' own error codes: the walk and the rule for links are those of
// every writer of the suite (platform/filecore), so a name is judged the
// same way wherever it is saved. Header only, no Qt.
#pragma once

#include "../ilerrors.h"
#include "platform/filecore/FileCore.h"

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace velm {

struct LinkWalk {
  std::string file;        // the name at the end of the links (may not exist yet)
  int16_t result = 1;      // 1, or why the name leads to no file (VELM_ERR_*)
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

// The writers' reason for an error of the system.
inline int16_t writeError(int error)
{
  switch (error) {
  case ENOENT:
  case ENOTDIR:
    return VELM_ERR_NO_FOLDER;
  case EACCES:
  case EPERM:
    return VELM_ERR_DENIED;
  case EROFS:
    return VELM_ERR_READ_ONLY;
  case ENOSPC:
  case EDQUOT:
    return VELM_ERR_DISK_FULL;
  case EISDIR:
    return VELM_ERR_IS_FOLDER;
  case ELOOP:
    return VELM_ERR_LINK_LOOP;
  case ENAMETOOLONG:
    return VELM_ERR_NAME_TOO_LONG;
  default:
    return VELM_ERR_WRITE;
  }
}

// The code of a failed walk or write.
inline int16_t errorOf(const filecore::Result& result)
{
  switch (result.cause) {
  case filecore::Cause::None:
    return 1;
  case filecore::Cause::LinkRefused:
    return VELM_ERR_LINK_REFUSED;
  case filecore::Cause::IsFolder:
    return VELM_ERR_IS_FOLDER;
  case filecore::Cause::NotRegular:
    return VELM_ERR_NOT_FILE;
  case filecore::Cause::OwnerNotKept:
    return VELM_ERR_OTHERS_FILE;
  case filecore::Cause::IsLink:
    return VELM_ERR_LINK_LOOP;
  case filecore::Cause::Changed:
    return VELM_ERR_WRITE;
  case filecore::Cause::System:
  case filecore::Cause::Fill:
    break;
  }
  return writeError(result.error);
}

// Walks the name one part at a time, judging every link met on the way,
// among the folders as well as at the end, by the suite's one rule, with
// the rights the writer will have (run as root: the folder owner's).
inline LinkWalk followLinks(const std::string& name)
{
  LinkWalk walk;
  const filecore::Place place = filecore::resolveForWrite(AT_FDCWD, name);
  walk.file = place.dir >= 0 ? place.shown : place.result.file;
  walk.result = place.dir >= 0 ? int16_t(1) : errorOf(place.result);
  walk.refusedLink = place.result.link;
  walk.refusedOwner = place.result.linkOwner;
  return walk;
}

} // namespace velm
