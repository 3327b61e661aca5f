/*
 * Binds a Unix socket to path and closes it without listening, leaving a socket file that refuses
 * connections.
 */
#include "StaleSocket.h"

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

bool makeStaleSocket(const QString& path)
{
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0)
    return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(path);
  // Longer paths are cut to fit, keeping a terminating zero.
  std::strncpy(addr.sun_path, p.constData(), sizeof(addr.sun_path) - 1);
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}
