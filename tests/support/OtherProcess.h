#pragma once

// Talking to, and watching, a process other than this one: no event loop of
// ours is involved, so plain waits on its sockets are enough.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace otherprocess {

// Sends all of bytes, waiting for room as long as the connection lasts;
// false when the other end cut it.
inline bool sendOrCut(int fd, const QByteArray& bytes)
{
  qsizetype at = 0;
  while (at < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += n;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 60000) != 1)
      return false;
  }
  return true;
}

// A value of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"); -1 if none.
inline qint64 memoryOf(qint64 pid, const QByteArray& field)
{
  QFile f(QString("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(field + ':'))
      return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

// What run wrote into output, and the exit status it returned, run in a
// forked child: this process's memory, but an allocator and, if run changes
// them, a user and group of its own. status is -1 when the child could not
// be made or did not exit normally.
struct ChildAnswer {
  QByteArray output;
  int status = -1;
};

inline ChildAnswer inChild(const std::function<int(QByteArray& output)>& run)
{
  ChildAnswer answer;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return answer;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    QByteArray output;
    const int status = run(output);
    for (qsizetype at = 0; at < output.size();) {
      const ssize_t n = ::write(pipeFds[1], output.constData() + at, size_t(output.size() - at));
      if (n <= 0 && errno != EINTR)
        ::_exit(127);
      at += n > 0 ? n : 0;
    }
    ::_exit(status);
  }
  ::close(pipeFds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      answer.output.append(buf, n);
    else if (errno != EINTR)
      break;
  }
  ::close(pipeFds[0]);
  int raw = 0;
  if (child > 0 && ::waitpid(child, &raw, 0) == child && WIFEXITED(raw))
    answer.status = WEXITSTATUS(raw);
  return answer;
}

} // namespace otherprocess
