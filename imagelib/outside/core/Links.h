// The picture writers' and the bindings' own error codes for what the
// suite's one walk and writer (platform/filecore) report, so a name is judged
// the same way wherever it is saved. Header only, no Qt.
#pragma once

#include "../ilerrors.h"
#include "platform/filecore/FileCore.h"

#include <cerrno>
#include <cstdint>

namespace velm {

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

} // namespace velm
