/*
 * The constructor opens a nonblocking inotify descriptor and an eventfd, and starts the worker
 * only when both opened. command() publishes one request in the shared fields under the mutex,
 * bumps m_issued, wakes the worker through the eventfd and waits until m_done reaches that
 * generation. run() polls both descriptors. Inotify readiness calls drain(), which folds all
 * queued events into at most one posted QEvent. Eventfd readiness drains first, then calls
 * execute(), which carries out the request and advances m_done. The destructor sends End and joins
 * before closing either descriptor.
 */
#include "ChangeHandlerThread.h"

#include <QCoreApplication>

#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace shell {

namespace {
// The folder itself deleted or moved away counts too: what is shown of it
// is no longer there.
constexpr std::uint32_t kNameChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr std::uint32_t kMask = kNameChanges | IN_ONLYDIR;
} // namespace

TChangeHandlerThread::TChangeHandlerThread(QObject* receiver, QEvent::Type type)
    : m_receiver(receiver), m_type(type)
{
  m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  m_eventfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // If either descriptor failed, m_running stays false and no thread starts, so every command
  // returns -1 with ESRCH; the destructor still closes whichever descriptor did open.
  if (m_inotify < 0 || m_eventfd < 0)
    return;
  m_running = true;
  m_thread = std::thread([this] { run(); });
}

TChangeHandlerThread::~TChangeHandlerThread()
{
  if (m_thread.joinable()) {
    // End does not wait: the worker's execute clears m_running and run returns, so join ends, and
    // only then are the descriptors closed under a worker that no longer polls them.
    command(Op::End);
    m_thread.join();
  }
  if (m_inotify >= 0)
    close(m_inotify); // closing drops every watch
  if (m_eventfd >= 0)
    close(m_eventfd);
}

bool TChangeHandlerThread::running() const
{
  std::lock_guard lock(m_mutex);
  return m_running;
}

int TChangeHandlerThread::watchCount() const
{
  std::lock_guard lock(m_mutex);
  return static_cast<int>(m_refs.size());
}

int TChangeHandlerThread::references(int id) const
{
  std::lock_guard lock(m_mutex);
  const auto it = m_refs.find(id);
  return it == m_refs.end() ? 0 : it->second;
}

int TChangeHandlerThread::command(Op op, const QByteArray& path, int id, int* error)
{
  std::unique_lock lock(m_mutex);
  // A stopped worker would never acknowledge, so refusing here keeps the caller from waiting
  // forever.
  if (!m_running) {
    if (error)
      *error = ESRCH;
    return -1;
  }
  m_op = op;
  m_path = path;
  m_id = id;
  m_result = -1;
  m_error = 0;
  // For example, m_issued goes from 4 to 5; the wait below ends once execute copies 5 into m_done.
  const quint64 generation = ++m_issued;
  const std::uint64_t one = 1;
  // On a failed wake the request is withdrawn: m_done is set to this generation, so execute finds
  // nothing pending.
  if (write(m_eventfd, &one, sizeof one) != sizeof one) {
    m_op = Op::None;
    m_done = generation;
    if (error)
      *error = errno;
    return -1;
  }
  if (op == Op::End)
    return 0; // the worker ends without acknowledging
  // The lock is held from publishing the fields until this wait releases it, so a worker woken
  // early blocks in execute until the fields are complete. If the worker dies instead, the result
  // stays -1 with error 0.
  m_acked.wait(lock, [&] { return m_done >= generation || !m_running; });
  if (error)
    *error = m_error;
  return m_result;
}

int TChangeHandlerThread::AddWatch(const QByteArray& path, int* error)
{
  if (path.isEmpty()) {
    if (error)
      *error = ENOENT;
    return -1;
  }
  return command(Op::Add, path, -1, error);
}

void TChangeHandlerThread::RemoveWatch(int id)
{
  if (id >= 0)
    command(Op::Remove, QByteArray(), id);
}

void TChangeHandlerThread::CloseAllWatches()
{
  command(Op::CloseAll);
}

void TChangeHandlerThread::Sync()
{
  command(Op::Sync);
}

void TChangeHandlerThread::drain()
{
  // The alignment makes the cast below valid, and one read can take many records.
  alignas(inotify_event) char buffer[16384];
  bool changed = false;
  for (;;) {
    const ssize_t n = read(m_inotify, buffer, sizeof buffer);
    // The descriptor is nonblocking, so an empty queue ends the loop with EAGAIN, while EINTR
    // retries.
    if (n <= 0) {
      if (n < 0 && errno == EINTR)
        continue;
      break;
    }
    // Each record is a fixed header followed by ev->len name bytes; the loop stops once a whole
    // header no longer fits.
    for (ssize_t pos = 0; pos + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buffer + pos);
      if (ev->mask & IN_Q_OVERFLOW)
        changed = true;
      if (ev->mask & IN_IGNORED) {
        std::lock_guard lock(m_mutex);
        m_refs.erase(ev->wd); // the watch is gone (folder deleted, unmounted)
      }
      if (ev->mask & (kNameChanges | IN_UNMOUNT))
        changed = true;
      pos += static_cast<ssize_t>(sizeof(inotify_event)) + ev->len;
    }
  }
  // The tree only needs to know that something changed: a burst is one
  // message, however many reads it took.
  if (changed && m_receiver && !m_posted.exchange(true))
    QCoreApplication::postEvent(m_receiver.data(), new QEvent(m_type));
}

void TChangeHandlerThread::execute()
{
  std::unique_lock lock(m_mutex);
  // Nothing newer than the last acknowledged generation (for instance a withdrawn request) leaves
  // the results untouched.
  if (m_done >= m_issued)
    return;
  switch (m_op) {
  case Op::Add: {
    const int wd = inotify_add_watch(m_inotify, m_path.constData(), kMask);
    if (wd < 0) {
      m_error = errno;
      m_result = -1;
    } else {
      // The kernel returns the same descriptor for a folder already watched, so two Adds give a
      // count of 2; one RemoveWatch leaves 1 and keeps the watch, and the second removes it.
      ++m_refs[wd];
      m_result = wd;
    }
    break;
  }
  case Op::Remove: {
    const auto it = m_refs.find(m_id);
    // An id no longer held (already erased on IN_IGNORED) is ignored and still reports 0.
    if (it != m_refs.end() && --it->second <= 0) {
      inotify_rm_watch(m_inotify, it->first);
      m_refs.erase(it);
    }
    m_result = 0;
    break;
  }
  case Op::CloseAll:
    for (const auto& [wd, refs] : m_refs)
      inotify_rm_watch(m_inotify, wd);
    m_refs.clear();
    m_result = 0;
    break;
  case Op::Sync:
  case Op::None:
    m_result = 0;
    break;
  case Op::End:
    m_running = false;
    break;
  }
  m_op = Op::None;
  m_done = m_issued;
  lock.unlock();
  m_acked.notify_all();
}

void TChangeHandlerThread::run()
{
  pollfd fds[2] = {{m_eventfd, POLLIN, 0}, {m_inotify, POLLIN, 0}};
  for (;;) {
    const int r = poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR)
        continue;
      break; // a failed wait ends the worker rather than spin
    }
    if (fds[1].revents & POLLIN)
      drain();
    if (fds[0].revents & POLLIN) {
      std::uint64_t value = 0;
      while (read(m_eventfd, &value, sizeof value) < 0 && errno == EINTR) {
      }
      drain(); // events queued before the command are posted first
      execute();
      std::lock_guard lock(m_mutex);
      if (!m_running)
        return;
    }
    // An error or invalid descriptor would make poll return at once forever, so the worker ends.
    if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLNVAL))
      break;
  }
  {
    // A worker that ends without End clears m_running and wakes any waiter, so a pending command
    // returns -1.
    std::lock_guard lock(m_mutex);
    m_running = false;
  }
  m_acked.notify_all();
}

} // namespace shell
