#pragma once

#include "platform/Frames.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace platform::ipc {
class LocalServer;
}

namespace platform {

// Window messages between processes. A window that another process may reach
// (the host's main window, each tool's main window) is a MessageWindow: it
// listens on a local socket in runtimeDir(). Frames are length-prefixed JSON
// with a size cap; a malformed frame closes that connection only, and every
// connection's peer must run as the same user.

constexpr quint32 WM_USER = 0x0400;

// "RegisterWindowMessage": a number in 0xC000..0xFFFF derived from the name;
// the same name gives the same number in every process.
quint32 registerWindowMessage(const QString& name);

// The private folder of the sockets: $VELMISH_RUNTIME_DIR, else
// userRuntimeDir(). Created with mode 0700; an empty string (and
// lastRuntimeError()) when it belongs to another user or is a symbolic link.
QString runtimeDir();
// The same folder for the same user whatever the environment:
// "<runUserRoot>/<uid>/velmish" when that user folder exists and belongs to
// the user (a desktop session's), else /tmp/velmish-<uid>. Nothing is made.
QString userRuntimeDir(const QString& runUserRoot = QStringLiteral("/run/user"),
                       const QString& tmpRoot = QStringLiteral("/tmp"));
QString lastRuntimeError();

// Every folder where a process of this user may have made its sockets:
// runtimeDir() first, then the other of the user's two places when it is
// there as a private folder of the user's (a process started before a login
// made the session folder uses the fallback). Nothing is made but
// runtimeDir(); empty when that cannot be used.
QStringList runtimeDirs();
// The folders after first that runtimeDirs() adds, of the places under
// runUserRoot and tmpRoot.
QStringList otherRuntimeDirs(const QString& first,
                             const QString& runUserRoot = QStringLiteral("/run/user"),
                             const QString& tmpRoot = QStringLiteral("/tmp"));

// A lock of this user's called name (a file of that name), taken in every
// one of dirs: a process that holds it in any of them keeps every other
// away, whichever folders their environments gave them. The descriptors
// that hold it, or none (and nothing held) when another process has it, or
// when it cannot be had at all: then why (when given) names the lock file or
// its folder and the cause, and is left empty when another process has it.
std::vector<int> lockInEvery(const QStringList& dirs, const QString& name, QString* why = nullptr);

struct WindowHandle {
  QString socketPath;
  qint64 pid = 0;
  QString title; // the window's name as it registered
};

// "EnumWindows": the listening windows of this user, this process's own
// windows included, in every folder of runtimeDirs() (or of dirs). Sockets
// of processes that are gone are removed here.
QList<WindowHandle> enumWindows();
QList<WindowHandle> enumWindows(const QStringList& dirs);

// "SendMessageTimeout": the answer, or std::nullopt when the window could not
// be reached, broke the protocol or did not answer within timeoutMs. A socket
// whose process is gone fails at once and is removed. A window of this same
// process is answered directly, without the socket.
std::optional<qint64> sendMessageTimeout(const WindowHandle& window, quint32 message, qint64 wParam,
                                         qint64 lParam, int timeoutMs);

// "PostMessage": delivers without waiting for an answer; false when the
// window cannot be reached.
bool postMessage(const WindowHandle& window, quint32 message, qint64 wParam, qint64 lParam);

class MessageWindow : public QObject {
  Q_OBJECT
public:
  // The handler answers sent messages; posted messages are delivered to it
  // too (their answer is dropped). Unknown messages should answer 0.
  using Handler = std::function<qint64(quint32 message, qint64 wParam, qint64 lParam)>;

  explicit MessageWindow(const QString& title, QObject* parent = nullptr);
  ~MessageWindow() override;

  void setHandler(Handler handler) { m_handler = std::move(handler); }
  bool listen(); // false (and errorString()) when the socket cannot be made
  QString errorString() const { return m_error; }
  QString socketPath() const;

  // The handle other code of this process uses to send or post to it.
  WindowHandle handle() const;

  // Used by sendMessageTimeout for windows of this process.
  qint64 dispatch(quint32 message, qint64 wParam, qint64 lParam);
  // A posted message arriving: emits messagePosted, then calls the handler.
  void deliverPosted(quint32 message, qint64 wParam, qint64 lParam);

signals:
  void messagePosted(quint32 message, qint64 wParam, qint64 lParam);

private:
  QString m_title;
  QString m_path;
  QString m_error;
  Handler m_handler;
  ipc::LocalServer* m_server = nullptr;
};

// Pieces shared by the window messages and automation: framing, peer and
// socket-file checks. Not meant for the tools.
namespace ipc {

// True when the peer of a connected local socket runs as this user.
bool peerIsSameUser(qintptr socketDescriptor);
// True when path is a socket (not a link) owned by this user.
bool socketFileIsOurs(const QString& path);
// False only when no process with that id exists.
bool processAlive(qint64 pid);

// A socket in the runtime folder whose name tells the process that made it.
struct SocketEntry {
  QString path;
  qint64 pid = 0;
  qint64 serial = 0; // the order in which that process made its sockets
  QRegularExpressionMatch match;
};
// The sockets in dir whose names match pattern (named groups "pid" and
// "serial"): those of processes that are gone are removed, those not ours
// skipped; the rest come by process, each one's oldest first.
QList<SocketEntry> liveSockets(const QString& dir, const QRegularExpression& pattern);

} // namespace ipc

} // namespace platform
