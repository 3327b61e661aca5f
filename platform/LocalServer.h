#pragma once

#include "platform/WindowMessages.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLocalSocket;
class QSocketNotifier;
class QTimer;

namespace platform::ipc {

// A listening local socket for one user. Unlike QLocalServer it never closes
// itself: when accept fails (no descriptors left) it pauses briefly and
// tries again, so its socket file lives as long as the server does.
class LocalServer : public QObject {
  Q_OBJECT
public:
  explicit LocalServer(QObject* parent = nullptr);
  ~LocalServer() override; // closes and removes the socket file

  // Listens on path (mode 0600, in a private folder); false with
  // errorString() when it cannot.
  bool listen(const QString& path);
  QString errorString() const { return m_error; }
  QString path() const { return m_path; }

signals:
  // A connection whose peer runs as this user; the receiver takes it over
  // (else it is deleted with the server).
  void newConnection(QLocalSocket* socket);

private:
  void acceptAll();

  int m_fd = -1;
  QString m_path;
  QString m_error;
  QSocketNotifier* m_notifier = nullptr;
  QTimer* m_retry = nullptr;
};

// The bytes of unfinished frames held over all connections of this process
// are bounded; past the bound the connection holding the most is dropped.
constexpr qint64 unfinishedFrameBudget = 144 * 1024 * 1024;

// One accepted connection that reads length-prefixed frames and answers
// them in order. Every complete frame is answered before the connection is
// closed for a bad one; unsent replies are bounded, and a peer that lets
// them pile up past the bound is dropped.
class FrameConnection : public QObject {
public:
  FrameConnection(QLocalSocket* socket, qint64 frameCap, qint64 replyBacklogCap, QObject* parent);
  ~FrameConnection() override;

  // Drops the connection at once, unsent replies and all.
  void drop();
  qint64 unfinishedBytes() const { return m_unfinished; }

protected:
  // The reply to one frame (an empty object: no reply), or std::nullopt
  // when the frame breaks the protocol and the connection should close.
  virtual std::optional<QJsonObject> handle(const QJsonObject& frame) = 0;

private:
  void process();
  // Sends what is already answered, then closes.
  void closeAfterReplies();
  void account(qint64 unfinished);

  QPointer<QLocalSocket> m_socket;
  FrameReader m_reader;
  qint64 m_backlogCap;
  qint64 m_unfinished = 0;
  bool m_busy = false;
  bool m_closing = false;
};

} // namespace platform::ipc
