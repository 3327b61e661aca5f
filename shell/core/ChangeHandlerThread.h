#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace shell {

// The change message the worker posts (message 1125 of the tree's window).
constexpr int kChangeMessage = 1125;
inline QEvent::Type changeEventType()
{
  return static_cast<QEvent::Type>(QEvent::User + kChangeMessage);
}

// Watches folders for name changes (create, delete, moved from/to) with
// inotify, on a worker thread woken by an eventfd. The GUI thread hands it one
// command at a time under a lock and waits for the acknowledgement (a
// generation counter says which command was done). One inode has one watch
// descriptor, shared by reference count. Changes become one posted message,
// and no second one is posted until the receiver has taken the first; an
// overflow is a message too (refresh everything). A failed wait ends the
// worker; EINTR does not.
class TChangeHandlerThread {
public:
  TChangeHandlerThread(QObject* receiver, QEvent::Type type = changeEventType());
  ~TChangeHandlerThread();
  TChangeHandlerThread(const TChangeHandlerThread&) = delete;
  TChangeHandlerThread& operator=(const TChangeHandlerThread&) = delete;

  // The watch id, or -1 with `error` set to the errno (ENOSPC, EMFILE, ...).
  int AddWatch(const QByteArray& path, int* error = nullptr);
  void RemoveWatch(int id);
  void CloseAllWatches();
  // Returns once every event the kernel has queued so far has been posted.
  void Sync();
  // The receiver took the message: the next change posts a new one. Until
  // then changes join the message already waiting.
  void MessageReceived() { m_posted.store(false); }

  bool running() const;
  int watchCount() const; // distinct descriptors held
  int references(int id) const;

private:
  enum class Op { None, Add, Remove, CloseAll, Sync, End };
  int command(Op op, const QByteArray& path = QByteArray(), int id = -1, int* error = nullptr);
  void run();
  void drain();
  void execute();

  QPointer<QObject> m_receiver;
  QEvent::Type m_type;
  int m_inotify = -1;
  int m_eventfd = -1;

  mutable std::mutex m_mutex;
  std::condition_variable m_acked;
  Op m_op = Op::None;
  QByteArray m_path;
  int m_id = -1;
  int m_result = -1;
  int m_error = 0;
  quint64 m_issued = 0;
  quint64 m_done = 0;
  bool m_running = false;
  std::map<int, int> m_refs; // worker-owned; read under the lock by the queries

  std::atomic<bool> m_posted{false};
  std::thread m_thread;
};

} // namespace shell
