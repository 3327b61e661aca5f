#include "platform/Automation.h"

#include "platform/LocalServer.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <poll.h>
#include <utility>

namespace platform {

namespace {

using ipc::automationFrameCap;

int g_serverSerial = 0;

const QRegularExpression& serverSocketPattern()
{
  static const QRegularExpression re(
      QStringLiteral("^auto-(?<id>.+)-(?<pid>\\d+)-(?<serial>\\d+)\\.sock$"));
  return re;
}

// Identifiers match without regard to case, as programmatic identifiers do.
QString encodeProgId(const QString& progId)
{
  return QString::fromLatin1(QUrl::toPercentEncoding(progId.toLower()));
}

QJsonValue toJson(const QVariant& v, const QString& context)
{
  if (!v.isValid() || v.isNull())
    return QJsonValue(QJsonValue::Null);
  switch (v.metaType().id()) {
  case QMetaType::QString:
    return v.toString();
  case QMetaType::Bool:
    return v.toBool();
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::Short:
  case QMetaType::UShort:
  case QMetaType::Long:
  case QMetaType::LongLong:
    return v.toLongLong();
  case QMetaType::ULong:
  case QMetaType::ULongLong:
    return double(v.toULongLong());
  case QMetaType::Double:
  case QMetaType::Float:
    return v.toDouble();
  case QMetaType::QByteArray:
    return QString::fromUtf8(v.toByteArray());
  case QMetaType::QChar:
    return QString(v.toChar());
  default:
    throw AutomationError(QStringLiteral("%1: a value of type %2 cannot be passed.")
                              .arg(context, v.typeName())
                              .toStdString());
  }
}

QVariant fromJson(const QJsonValue& v)
{
  switch (v.type()) {
  case QJsonValue::String:
    return v.toString();
  case QJsonValue::Bool:
    return v.toBool();
  case QJsonValue::Double: {
    const double d = v.toDouble();
    if (std::trunc(d) == d && std::fabs(d) < 9.0e15) {
      const qint64 i = qint64(d);
      if (i >= INT_MIN && i <= INT_MAX)
        return int(i);
      return i;
    }
    return d;
  }
  default:
    return QVariant();
  }
}

QJsonArray argsToJson(const QVariantList& args, const QString& context)
{
  QJsonArray a;
  for (const QVariant& v : args)
    a.append(toJson(v, context));
  return a;
}

} // namespace

// --- client ---------------------------------------------------------------------

namespace {

// Connects to a running server of progId, or gives nothing when none runs;
// pid, when given, is that server's process.
std::unique_ptr<QLocalSocket> connectToServer(const QString& progId, qint64* pid = nullptr)
{
  const QStringList dirs = runtimeDirs();
  if (dirs.isEmpty())
    throw AutomationError(QStringLiteral("Cannot create the automation object \"%1\": %2")
                              .arg(progId, lastRuntimeError())
                              .toStdString());
  const QString wanted = encodeProgId(progId);
  QList<ipc::SocketEntry> servers;
  for (const QString& dir : dirs)
    servers += ipc::liveSockets(dir, serverSocketPattern());
  for (const ipc::SocketEntry& c : std::as_const(servers)) {
    if (c.match.captured(u"id") != wanted)
      continue;
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(c.path);
    if (!socket->waitForConnected(2000)) {
      if (socket->error() == QLocalSocket::ConnectionRefusedError)
        QFile::remove(c.path);
      continue;
    }
    if (!ipc::peerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      continue;
    }
    if (pid)
      *pid = c.pid;
    return socket;
  }
  return nullptr;
}

const QString endedText = QStringLiteral("the program that serves it has ended");
const QString unreadableText = QStringLiteral("its reply could not be read");

} // namespace

struct AutomationObject::Impl {
  QString progId;
  qint64 serverPid = 0; // the process that serves the connection
  std::unique_ptr<QLocalSocket> socket;
  ipc::FrameReader reader{automationFrameCap};
  QHash<qint64, QJsonObject> replies;
  QSet<qint64> pending;
  QList<QEventLoop*> waiting;
  qint64 nextId = 1;
  // Counts the connections made: a call waits only on the one it was sent
  // over.
  quint64 generation = 0;
  bool broken = false;
  QString brokenWhy;
  // The server closed the connection (rather than we, for a bad reply).
  bool ended = false;

  void fail(const QString& why)
  {
    if (!broken) {
      broken = true;
      brokenWhy = why;
    }
    wakeAll();
  }

  void wakeAll()
  {
    for (QEventLoop* loop : waiting)
      loop->quit();
  }

  // Takes over a new connection; the old one, if any, is let go.
  void attach(std::unique_ptr<QLocalSocket> s)
  {
    if (socket) {
      QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
      socket->abort();
      // It may be inside one of its own signals: deleted once they return.
      socket.release()->deleteLater();
    }
    socket = std::move(s);
    reader = ipc::FrameReader(automationFrameCap);
    replies.clear();
    pending.clear();
    broken = false;
    brokenWhy.clear();
    ended = false;
    ++generation;
    QObject::connect(socket.get(), &QLocalSocket::readyRead, [this] { drain(); });
    QObject::connect(socket.get(), &QLocalSocket::disconnected, [this] {
      // Only what is still buffered: the closed socket itself is not read.
      if (socket->bytesAvailable() > 0)
        drain();
      ended = true;
      fail(endedText);
    });
  }

  // Ends the connection for a reply that breaks the protocol.
  void breakOff()
  {
    fail(unreadableText);
    // Its signals are cut first, so nothing reads from it once it is closed.
    QObject::disconnect(socket.get(), nullptr, nullptr, nullptr);
    socket->abort();
  }

  void drain()
  {
    if (broken || !socket || !socket->isOpen())
      return;
    reader.append(socket->readAll());
    QJsonObject frame;
    bool any = false;
    for (;;) {
      const auto r = reader.next(frame);
      if (r == ipc::FrameReader::Result::Incomplete)
        break;
      if (r == ipc::FrameReader::Result::Bad || !frame.value("id").isDouble()) {
        breakOff();
        return;
      }
      const qint64 id = frame.value("id").toInteger();
      if (pending.remove(id)) {
        replies.insert(id, frame);
        any = true;
      }
    }
    if (any)
      wakeAll();
  }

  // False once the server is known to be gone, or has hung up unseen: its
  // closing may not have reached the event loop yet.
  bool connected()
  {
    if (broken || !socket || socket->state() != QLocalSocket::ConnectedState)
      return false;
    pollfd p{int(socket->socketDescriptor()), POLLIN, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) != 0) {
      ended = true;
      fail(endedText);
      return false;
    }
    return true;
  }
};

AutomationObject::AutomationObject(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

AutomationObject::~AutomationObject()
{
  if (d->socket) {
    QObject::disconnect(d->socket.get(), nullptr, nullptr, nullptr);
    d->socket->abort();
  }
}

std::shared_ptr<AutomationObject> AutomationObject::create(const QString& progId)
{
  qint64 pid = 0;
  std::unique_ptr<QLocalSocket> socket = connectToServer(progId, &pid);
  if (!socket)
    throw AutomationError(
        QStringLiteral(
            "Cannot create the automation object \"%1\": no program that serves it is running.")
            .arg(progId)
            .toStdString());
  auto impl = std::make_unique<Impl>();
  impl->progId = progId;
  impl->attach(std::move(socket));
  impl->serverPid = pid;
  return std::shared_ptr<AutomationObject>(new AutomationObject(std::move(impl)));
}

QString AutomationObject::progId() const
{
  return d->progId;
}

QVariant AutomationObject::call(const QString& method, Timeout timeout)
{
  QVariantList none;
  return call(method, none, timeout.ms);
}

QVariant AutomationObject::call(const QString& method, QVariantList& args, int timeoutMs)
{
  // The host's forcesave, and its new document over unsaved changes, wait
  // on the user, however long that takes.
  if (timeoutMs == defaultTimeoutMs) {
    for (const char* waitsOnUser : {"forcesave", "opennewfile", "tdrl_createnewdoc"})
      if (method.compare(QLatin1String(waitsOnUser), Qt::CaseInsensitive) == 0)
        timeoutMs = noTimeout;
  }
  const QString context =
      QStringLiteral("Automation object \"%1\", method \"%2\"").arg(d->progId, method);
  auto error = [&](const QString& why) {
    return AutomationError(QStringLiteral("%1: %2").arg(context, why).toStdString());
  };
  if (!d->connected()) {
    // A server that broke the protocol is not asked again.
    if (!d->ended)
      throw error(d->brokenWhy.isEmpty() ? unreadableText : d->brokenWhy);
    // The connection was closed: by a server that let it go while it was
    // idle, or by the end of the program. The object finds the one running
    // now, as a newly created one would, so a program that outlives a host
    // goes on with the next one.
    qint64 pid = 0;
    std::unique_ptr<QLocalSocket> socket = connectToServer(d->progId, &pid);
    if (!socket)
      throw error(endedText + QStringLiteral(", and no other one is running"));
    d->attach(std::move(socket));
    d->serverPid = pid;
  }
  // A server that still runs may close an idle connection just as a call
  // is sent over it, before it reads the call: then the call is sent once
  // more, over a new connection to that same server. Not to another one,
  // and not twice: a call that was read may have been carried out.
  for (bool again = true;; again = false) {
    try {
      return callOnce(method, args, timeoutMs, context);
    } catch (const AutomationError&) {
      if (!again || !d->ended || d->serverPid == 0)
        throw;
      qint64 pid = 0;
      std::unique_ptr<QLocalSocket> socket = connectToServer(d->progId, &pid);
      if (!socket || pid != d->serverPid)
        throw;
      d->attach(std::move(socket));
    }
  }
}

QVariant AutomationObject::callOnce(const QString& method, QVariantList& args, int timeoutMs,
                                    const QString& context)
{
  auto error = [&](const QString& why) {
    return AutomationError(QStringLiteral("%1: %2").arg(context, why).toStdString());
  };
  const quint64 generation = d->generation;

  const qint64 id = d->nextId++;
  const QJsonObject request{{"id", id}, {"method", method}, {"args", argsToJson(args, context)}};
  const QByteArray body = ipc::encodeFrameBody(request);
  // The server would refuse it and close the connection, which would read
  // as its end: say what is wrong instead, and keep the connection.
  if (body.size() > automationFrameCap)
    throw error(QStringLiteral("the call (%1 bytes) is larger than a call may be (%2 bytes)")
                    .arg(body.size())
                    .arg(automationFrameCap));
  d->pending.insert(id);
  d->socket->write(ipc::frameHead(body.size()));
  d->socket->write(body);
  d->socket->flush();

  QEventLoop loop;
  bool timedOut = false;
  QTimer timer;
  if (timeoutMs != noTimeout) {
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
      timedOut = true;
      loop.quit();
    });
    timer.start(std::max(0, timeoutMs));
  }
  auto answered = [&] { return d->generation == generation && d->replies.contains(id); };
  d->waiting.append(&loop);
  while (!answered() && d->generation == generation && !d->broken && !timedOut)
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  d->waiting.removeOne(&loop);

  if (!answered()) {
    if (d->generation == generation)
      d->pending.remove(id);
    if (timedOut)
      throw error(QStringLiteral("no answer within %1 seconds").arg(timeoutMs / 1000.0));
    throw error(d->generation == generation && !d->brokenWhy.isEmpty() ? d->brokenWhy : endedText);
  }
  const QJsonObject reply = d->replies.take(id);
  if (reply.contains("error")) {
    const QJsonValue why = reply.value("error");
    // The protocol's error is a text; anything else is a broken reply.
    if (why.isString() && !why.toString().isEmpty())
      throw error(why.toString());
    d->breakOff();
    throw error(unreadableText);
  }
  if (!reply.contains("result")) {
    d->breakOff();
    throw error(unreadableText);
  }
  // The changed arguments by position.
  const QJsonObject back = reply.value("args").toObject();
  for (auto it = back.begin(); it != back.end(); ++it) {
    bool number = false;
    const qsizetype i = it.key().toLongLong(&number);
    if (number && i >= 0 && i < args.size())
      args[i] = fromJson(it.value());
  }
  return fromJson(reply.value("result"));
}

// --- server ----------------------------------------------------------------------

namespace {

// Long texts of replies as the inside of a JSON string. The last text asked
// for keeps its bytes, so every caller that asks while it is unchanged gets
// the same buffer; a text is encoded in steps on the server clock.
class TextEncoder {
public:
  using Done = std::function<void(const QByteArray& encoded)>;

  explicit TextEncoder(QObject* context) : m_context(context) {}

  // Calls done with text's bytes, at once when they are ready, else once
  // they are (unless receiver is gone by then).
  void encode(const QString& text, QObject* receiver, Done done)
  {
    if (!m_last || m_last->text.constData() != text.constData() ||
        m_last->text.size() != text.size()) {
      // Holding the text keeps its buffer, so the same address is the same
      // text for as long as it is held.
      m_last = std::make_shared<Job>();
      m_last->text = text;
      m_last->waiting.push_back({receiver, std::move(done)});
      schedule(m_last);
      return;
    }
    if (m_last->pos == m_last->text.size()) {
      done(m_last->out);
      return;
    }
    m_last->waiting.push_back({receiver, std::move(done)});
  }

private:
  struct Job {
    QString text;
    qsizetype pos = 0;
    QByteArray out;
    std::vector<std::pair<QPointer<QObject>, Done>> waiting;
  };

  // Texts still being encoded take turns, one step per turn of the clock
  // whatever their number: texts asked for by many stalled peers between
  // changes of the page never hold the loop for more than one step.
  void schedule(const std::shared_ptr<Job>& job)
  {
    m_queue.push_back(job);
    nextTurn();
  }

  void nextTurn()
  {
    if (m_turnComing || m_queue.empty())
      return;
    m_turnComing = true;
    ipc::ServerClock::current().after(1, m_context, [this] {
      m_turnComing = false;
      // Texts nobody waits for any more (their peers were let go) free
      // their memory now, not when their turn would come.
      std::erase_if(m_queue, [this](const std::shared_ptr<Job>& job) { return abandoned(job); });
      if (m_queue.empty())
        return;
      const std::shared_ptr<Job> job = m_queue.front();
      m_queue.pop_front();
      step(job); // back in the queue when unfinished
      nextTurn();
    });
  }

  // A text nobody waits for any more, and that no later caller can ask for.
  bool abandoned(const std::shared_ptr<Job>& job) const
  {
    return job != m_last && std::none_of(job->waiting.cbegin(), job->waiting.cend(),
                                         [](const auto& w) { return !w.first.isNull(); });
  }

  void step(const std::shared_ptr<Job>& job)
  {
    qsizetype end = std::min(job->pos + AutomationServer::encodeStepLength, job->text.size());
    // A pair of surrogates stays in one piece: alone each would be escaped.
    if (end < job->text.size() && job->text.at(end - 1).isHighSurrogate())
      ++end;
    const QByteArray piece = QJsonDocument(QJsonArray{job->text.mid(job->pos, end - job->pos)})
                                 .toJson(QJsonDocument::Compact);
    // ["..."]: the inside of the string alone.
    job->out.append(piece.constData() + 2, piece.size() - 4);
    job->pos = end;
    if (job->pos < job->text.size()) {
      schedule(job);
      return;
    }
    job->out.squeeze();
    const auto waiting = std::exchange(job->waiting, {});
    for (const auto& [receiver, done] : waiting)
      if (receiver)
        done(job->out);
    // Only the latest text keeps its bytes.
    if (job != m_last)
      job->out.clear();
  }

  QObject* m_context;
  std::shared_ptr<Job> m_last;
  std::deque<std::shared_ptr<Job>> m_queue; // unfinished, the next to step first
  bool m_turnComing = false;
};

class AutomationConnection : public ipc::FrameConnection {
public:
  using Lookup = std::function<const AutomationServer::Method*(const QString&)>;
  using Observer = AutomationServer::Observer;

  AutomationConnection(int fd, QObject* owner, Lookup lookup, Observer observer,
                       TextEncoder* encoder)
      : FrameConnection(fd, automationFrameCap, owner), m_lookup(std::move(lookup)),
        m_observer(std::move(observer)), m_encoder(encoder)
  {
  }

private:
  std::optional<QJsonObject> handle(const QJsonObject& frame) override
  {
    // An id is a whole number that the reply carries back exactly: 1.5, or
    // 2^64 (which reads as a double and leaves as 0), would be answered as
    // another call's. Past 2^53 a double no longer holds every whole number,
    // so a larger id may already differ from the one sent.
    const QJsonValue id = frame.value("id");
    constexpr double exactIds = 9007199254740992.0; // 2^53
    if (!id.isDouble() || std::trunc(id.toDouble()) != id.toDouble() ||
        std::fabs(id.toDouble()) >= exactIds || !frame.value("method").isString() ||
        !frame.value("args").isArray())
      return std::nullopt;
    return answer(frame);
  }

  std::optional<QJsonObject> replyTooLarge(const QJsonObject& frame, qint64 replyBytes) override
  {
    return QJsonObject{
        {"id", frame.value("id").toInteger()},
        {"error", QStringLiteral("its answer (%1 bytes) is larger than an answer may be (%2 bytes)")
                      .arg(replyBytes)
                      .arg(automationFrameCap)}};
  }

  QJsonObject answer(const QJsonObject& frame)
  {
    const qint64 id = frame.value("id").toInteger();
    const QString name = frame.value("method").toString();
    QJsonObject reply{{"id", id}};
    QVariantList args;
    for (const QJsonValue& v : frame.value("args").toArray())
      args.append(fromJson(v));
    if (m_observer)
      m_observer(name, args);
    const AutomationServer::Method* method = m_lookup(name);
    if (!method) {
      reply.insert("error", QStringLiteral("unknown method"));
      return reply;
    }
    try {
      const QVariantList given = args;
      const QVariant result = (*method)(args);
      // Only the arguments the method changed go back, by position: a page
      // passed to replacealltext is not sent back whole, so an answer is
      // never larger than the call that asked for it needs.
      QJsonObject changed;
      for (qsizetype i = 0; i < args.size(); ++i)
        if (i >= given.size() || args.at(i) != given.at(i))
          changed.insert(QString::number(i), toJson(args.at(i), name));
      reply.insert("args", changed);
      if (result.typeId() == QMetaType::QString &&
          result.toString().size() > AutomationServer::sharedTextLength) {
        answerLater(reply, result.toString());
        return QJsonObject();
      }
      reply.insert("result", toJson(result, name));
    } catch (const std::exception& e) {
      reply = QJsonObject{{"id", id}, {"error", QString::fromUtf8(e.what())}};
    } catch (...) {
      reply = QJsonObject{{"id", id}, {"error", QStringLiteral("the method failed")}};
    }
    return reply;
  }

  // The reply with a long text result: its text is encoded apart and put
  // between the rest of the reply's bytes.
  void answerLater(QJsonObject reply, const QString& text)
  {
    reply.insert("result", QString());
    // Compact, with its keys in order: ..."result":""}
    const QByteArray around = ipc::encodeFrameBody(reply);
    const QByteArray before = around.chopped(2);
    const QByteArray after = around.right(2);
    const qint64 id = reply.value("id").toInteger();
    deferReply();
    // The text, as at this call, stays alive until it is encoded.
    holdPending(text.constData(), text.size() * qint64(sizeof(QChar)));
    m_encoder->encode(text, this, [this, before, after, id](const QByteArray& encoded) {
      const qint64 size = before.size() + encoded.size() + after.size();
      if (size <= automationFrameCap) {
        finishReply({before, encoded, after});
        return;
      }
      finishReply({ipc::encodeFrameBody(*replyTooLarge(QJsonObject{{"id", id}}, size))});
    });
  }

  Lookup m_lookup;
  Observer m_observer;
  TextEncoder* m_encoder;
};

} // namespace

struct AutomationServer::Impl {
  QString progId;
  ipc::LocalServer* server = nullptr;
  QString path;
  QHash<QString, Method> methods; // by lower-case name
  Observer observer;
  std::unique_ptr<TextEncoder> encoder;
};

AutomationServer::AutomationServer(const QString& progId, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
  d->progId = progId;
}

AutomationServer::~AutomationServer()
{
  delete d->server; // removes the socket file
}

void AutomationServer::setCallObserver(Observer observer)
{
  d->observer = std::move(observer);
}

void AutomationServer::addMethod(const QString& name, Method method)
{
  d->methods.insert(name.toLower(), std::move(method));
}

bool AutomationServer::start()
{
  if (d->server)
    return true;
  const QString dir = runtimeDir();
  if (dir.isEmpty()) {
    m_error = lastRuntimeError();
    return false;
  }
  const QString path = QStringLiteral("%1/auto-%2-%3-%4.sock")
                           .arg(dir, encodeProgId(d->progId))
                           .arg(QCoreApplication::applicationPid())
                           .arg(++g_serverSerial);
  if (QFile::encodeName(path).size() > 107) {
    m_error = QStringLiteral("The socket path %1 is too long.").arg(path);
    return false;
  }
  auto* server = new ipc::LocalServer(this);
  QFile::remove(path); // carries our own pid: only a leftover of ours
  if (!server->listen(path)) {
    m_error = server->errorString();
    delete server;
    return false;
  }
  d->server = server;
  d->path = path;
  d->encoder = std::make_unique<TextEncoder>(this);
  connect(server, &ipc::LocalServer::newConnection, this, [this](int fd) {
    new AutomationConnection(
        fd, this,
        [this](const QString& name) -> const Method* {
          auto it = d->methods.constFind(name.toLower());
          return it == d->methods.constEnd() ? nullptr : &it.value();
        },
        [this](const QString& name, const QVariantList& args) {
          if (d->observer)
            d->observer(name, args);
        },
        d->encoder.get());
  });
  return true;
}

} // namespace platform
