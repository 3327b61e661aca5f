#pragma once

#include "platform/Frames.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QSocketNotifier;

namespace platform::ipc {

class TurnQueue;

// Time as the socket servers see it: the pause after a failed accept and
// the limit on idle peers. Tests put in a clock of their own and step it,
// instead of waiting on real time.
class ServerClock {
public:
  virtual ~ServerClock() = default;
  // Milliseconds that never go back.
  virtual qint64 now() = 0;
  // Calls f once, ms from now, unless context is gone by then.
  virtual void after(qint64 ms, QObject* context, std::function<void()> f) = 0;

  static ServerClock& current();
  // nullptr puts the real clock back. The caller keeps clock alive while it
  // is in use.
  static void set(ServerClock* clock);
};

// Tests: called with the socket's path once it is bound, before it
// listens, so a client's look in between can be played; nullptr: none.
void setBoundObserver(std::function<void(const QString& path)> observer);

// How long to wait before accepting again when the process is out of
// descriptors or memory.
constexpr qint64 acceptPauseMs = 100;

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
  // A connected descriptor whose peer runs as this user; the receiver takes
  // it over and closes it.
  void newConnection(int fd);

private:
  void acceptAll();

  int m_fd = -1;
  QString m_path;
  QString m_error;
  QSocketNotifier* m_notifier = nullptr;
  bool m_paused = false;
};

// What the connections of this process hold for their peers (unfinished
// frames and unsent replies, counted as the memory really taken) is
// bounded; past the bound the connection whose peer has kept it waiting
// longest is dropped.
// It admits one frame of the largest size with room to spare.
constexpr qint64 peerMemoryBudget = 96 * 1024 * 1024;
// A connection builds its next reply only while less than this waits
// unsent: a peer that does not read gets no more work done for it.
constexpr qint64 replyBacklogLimit = 64 * 1024;
// A peer that leaves an unfinished frame, or replies unread, this long
// without any progress is dropped. A slow peer that moves is kept.
constexpr qint64 defaultIdleLimitMs = 30000;

// A frame must arrive whole within this long of its first byte, however
// steadily its peer sends: a peer that trickles bytes holds a descriptor
// and memory as long as it likes otherwise.
constexpr qint64 defaultFrameLimitMs = 30000;
// A connection accepted with fewer than this many descriptors left free
// makes another go (shedOneConnection()), and one that cannot be accepted
// for want of a descriptor does the same first; where none may go, a
// descriptor kept spare for it takes it: a new connection is always served.
constexpr int sparedDescriptors = 32;
// A connection this young (on the server clock) that has not had a frame
// answered yet is never the one let go: it has had no chance to ask.
constexpr qint64 newcomerGraceMs = 500;
// A connection answers at most this many frames in a turn (one while a
// connection whose frames came while it waited on nothing waits for its
// turn, and in such a connection's own turn). Connections
// with frames to answer take turns one at a time, and the loop (accepts,
// reads, the window's own events) runs between two turns: a peer that
// floods cannot hold the loop, and a newcomer is accepted and read while
// others still have frames waiting.
constexpr int framesPerTurn = 32;

// The bytes held now over all connections of this process.
qint64 heldForPeers();
// Changes the idle limit (tests make it small); 0 or less: the default.
void setIdleLimit(qint64 ms);
// Changes the frame limit; 0 or less: the default.
void setFrameLimit(qint64 ms);
// The connections of this process now open.
int openConnections();
// Lets one connection go to make room for newcomers: the one idle longest
// with nothing pending (no call running, no reply unread, no frame
// unfinished), else the one whose peer has sent least per second; never a
// newcomer (newcomerGraceMs). False when none may go. The listening sockets
// call it near the descriptor limit.
bool shedOneConnection();
// The descriptors this process may still open, counted now.
int freeDescriptors();

// One accepted connection that reads length-prefixed frames and answers
// them in order. Every complete frame is answered before the connection is
// closed for a bad one. A peer that reads no replies makes the connection
// stop reading from it and is dropped when it stays idle.
class FrameConnection : public QObject {
public:
  // Takes over the connected descriptor fd.
  FrameConnection(int fd, qint64 frameCap, QObject* parent);
  ~FrameConnection() override;

  // Drops the connection at once, unsent replies and all.
  void drop();
  bool dropped() const { return m_fd < 0; }
  // Unfinished frames and unsent replies, as memory held.
  qint64 heldBytes() const;
  // Since when (on the server clock) the peer keeps this connection
  // waiting, with unread replies or an unfinished frame; -1 when it does
  // not.
  qint64 waitingSince() const;
  // What the peer has sent per second since it connected (a connection
  // younger than a second counts as a second old).
  double receivedPerSecond() const;
  // When the call whose reply is still being made (holdPending()) came; -1
  // when there is none.
  qint64 pendingSince() const { return m_pendingKey ? m_pendingSince : -1; }
  // Since when (on the server clock) the connection waits on nothing and
  // holds nothing for its peer; -1 while something is pending.
  qint64 idleSince() const;
  // Arrived within newcomerGraceMs and not answered yet.
  bool isNewcomer() const;
  // A call of the peer is being answered.
  bool answering() const { return m_busy || m_deferred; }
  // The peer's bytes wait unread in the socket: a call may have just come.
  bool hasUnread() const;

protected:
  // Called from handle(): the reply to this frame comes later, through
  // finishReply(); no further frame is taken until then.
  void deferReply();
  // The deferred reply, its body made of parts in order. A part is held,
  // not copied: one large part may be shared by the replies of many
  // connections, and each of them counts its share of it as held.
  void finishReply(const QList<QByteArray>& parts);
  // Counts bytes that the deferred reply keeps alive until it is finished
  // (the text it is made from) as held, so the bound on what peers hold
  // covers replies still being made; key names what several connections may
  // share, and each counts its share.
  void holdPending(const void* key, qint64 bytes);

  // The reply to one frame (an empty object: no reply), or std::nullopt
  // when the frame breaks the protocol and the connection should close.
  virtual std::optional<QJsonObject> handle(const QJsonObject& frame) = 0;
  // What to answer instead of a reply of replyBytes that no frame can
  // carry; std::nullopt closes the connection.
  virtual std::optional<QJsonObject> replyTooLarge(const QJsonObject& frame, qint64 replyBytes);

private:
  friend class TurnQueue;

  void readable();
  // Asks for a turn when a frame waits, or closes a connection whose peer
  // has ended once all is answered.
  void process();
  // Answers up to this many frames; asks for another turn after the
  // others when more wait.
  void takeTurn(int frames);
  void queue(const QList<QByteArray>& parts);
  void popFront();
  void releasePending();
  void flush();
  // Sends what is already answered, then closes.
  void closeAfterReplies();
  void account();
  // After any change: records what is held, reads and writes as the state
  // allows, and watches for an idle peer.
  void settle();
  // Whether the peer's bytes are taken now: not while a method runs, the
  // connection closes, frames wait for their next turn, or replies wait
  // unread.
  bool readsNow() const;
  void updateNotifiers();
  // When (on the server clock) the peer is cut off unless it moves: its idle
  // limit, or its frame's; -1 while nothing waits on it.
  qint64 cutOffAt() const;
  void watch();
  void checkIdle();
  qint64 unsentBytes() const;

  int m_fd = -1;
  qint64 m_frameCap;
  QSocketNotifier* m_readNotifier = nullptr;
  QSocketNotifier* m_writeNotifier = nullptr;
  FrameReader m_reader;
  std::deque<QByteArray> m_out;
  qsizetype m_outPos = 0; // bytes of m_out.front() already sent
  qint64 m_lastRead = 0;
  qint64 m_lastWrite = 0;
  qint64 m_connected = 0;
  qint64 m_frameStart = 0; // when the first byte of the unfinished frame came
  qint64 m_received = 0;
  QList<const char*> m_sharedParts;   // large parts of m_out, counted apart
  const char* m_pendingKey = nullptr; // what the deferred reply holds
  qint64 m_pendingBytes = 0;
  qint64 m_pendingSince = 0;
  bool m_busy = false;
  bool m_deferred = false; // a reply is coming through finishReply()
  bool m_inHandle = false;
  bool m_turnPending = false; // in the queue of turns
  bool m_closing = false;
  bool m_ended = false; // the peer sent all it will send
  bool m_watching = false;
  bool m_answered = false; // some frame of the peer was handled
};

} // namespace platform::ipc
