#pragma once

#include <QtGlobal>

#include <cerrno>
#include <unistd.h>

// Writes all of data to fd, going on after a signal; false (errno set) on
// a failed write.
inline bool writeFully(int fd, const char* data, qsizetype size)
{
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size_t(size));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}
