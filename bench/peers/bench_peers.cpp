// Starts the headless host on an 8 MB page and lets N local peers (5, 20,
// 50, 300) each ask it for the whole page eight times without ever reading.
// Once the host has taken all their calls, a normal call (getselstart) is
// timed ten times. Prints the host's resident memory with the page, its
// peak over that, the first normal call's time and the slowest (the goal:
// within 100 ms whatever the peers do), how long SIGTERM takes to end the
// host, and whether the answers were right. Then a new tool's way to its
// first call is timed alone and while 300 peers flood the host's window
// (the goal: within a second); with the argument "flood", only that. Every
// location is a private temporary folder.
#include "OtherProcess.h"

#include "common/HostLink.h"
#include "platform/Automation.h"
#include "platform/Frames.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using otherprocess::memoryOf;

int connectRaw(const QString& path)
{
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, QFile::encodeName(path).constData(), sizeof(addr.sun_path) - 1);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

QString socketOf(const QString& pattern)
{
  const QDir dir(platform::runtimeDir());
  const QStringList names = dir.entryList({pattern}, QDir::System);
  return names.isEmpty() ? QString() : dir.filePath(names.first());
}

// Waits until the host has read all that fd
// sent, so its calls are in the host's hands before the normal call.
bool readByHost(int fd)
{
  for (int i = 0; i < 3000; ++i) {
    int unread = -1;
    if (::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread == 0)
      return true;
    QThread::msleep(10);
  }
  return false;
}

// Starts the headless host on page and waits for its socket of this
// pattern ("%1" its process id); empty when it does not come.
QString startHost(QProcess& host, const QString& page, const QString& pattern)
{
  host.setProgram(QCoreApplication::applicationDirPath() + "/tandril-host");
  host.setArguments({"--headless", "--document", page});
  host.setStandardOutputFile(QProcess::nullDevice());
  host.setStandardErrorFile(QProcess::nullDevice());
  host.start();
  if (!host.waitForStarted(10000))
    return QString();
  QString socket;
  for (int i = 0; i < 200 && socket.isEmpty(); ++i) {
    socket = socketOf(pattern.arg(host.processId()));
    QThread::msleep(50);
  }
  return socket;
}

void run(const QString& page, int peers)
{
  QProcess host;
  const QString automation = startHost(host, page, QStringLiteral("auto-*-%1-*.sock"));
  if (automation.isEmpty())
    return;
  const qint64 pid = host.processId();
  QThread::msleep(200);
  const qint64 before = memoryOf(pid, "VmRSS");

  // Each peer asks for the whole page eight times and never reads.
  QByteArray calls;
  for (int i = 1; i <= 8; ++i)
    calls += platform::ipc::encodeFrame(
        QJsonObject{{"id", i}, {"method", "getalltext"}, {"args", QJsonArray()}});
  std::vector<int> fds;
  int taken = 0;
  for (int i = 0; i < peers; ++i) {
    const int fd = connectRaw(automation);
    if (fd < 0)
      break;
    fds.push_back(fd);
    otherprocess::sendOrCut(fd, calls);
  }
  for (int fd : fds)
    taken += readByHost(fd) ? 1 : 0;

  // Normal calls while the host has all of theirs: the first and the
  // slowest of ten.
  double firstMs = -1;
  double slowestMs = -1;
  bool right = false;
  try {
    auto object = platform::AutomationObject::create(hostlink::hostProgId);
    right = true;
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer timer;
      timer.start();
      right = right && object->call("getselstart").toInt() == 0;
      const double ms = timer.nsecsElapsed() / 1e6;
      if (i == 0)
        firstMs = ms;
      slowestMs = std::max(slowestMs, ms);
    }
  } catch (const std::exception& e) {
    std::printf("  call failed: %s\n", e.what());
  }
  const qint64 peak = memoryOf(pid, "VmHWM");
  QElapsedTimer ending;
  ending.start();
  host.terminate();
  const bool ended = host.waitForFinished(60000);
  const double endMs = ending.nsecsElapsed() / 1e6;
  std::printf("page %5.1f MB  stalled peers %4d (calls taken from %4d)   with page %5lld MiB   "
              "peak over it %5lld MiB   normal call %8.1f ms (slowest of 10 %8.1f ms)   "
              "SIGTERM to end %8.1f ms   answers %s\n",
              QFileInfo(page).size() / 1e6, peers, taken, before >> 20, (peak - before) >> 20,
              firstMs, slowestMs, endMs, right ? "right" : "WRONG");
  std::fflush(stdout);
  for (int fd : fds)
    ::close(fd);
  if (!ended) {
    host.kill();
    host.waitForFinished(10000);
  }
}

// A new tool's way to its first call: the presence probe on the window,
// then an object of the host and one call on it. Milliseconds, or -1.
double newToolFirstCall()
{
  QElapsedTimer timer;
  timer.start();
  try {
    hostlink::HostEditor().reset();
    if (!hostlink::TandrilRunning())
      return -1;
    hostlink::CreateHostEditor();
    if (hostlink::HostEditor()->call("getselstart").toInt() != 0)
      return -1;
  } catch (const std::exception&) {
    return -1;
  }
  const double ms = timer.nsecsElapsed() / 1e6;
  hostlink::HostEditor().reset();
  return ms;
}

double medianOf(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// Peers that flood the host's window with presence probes, reading the
// answers as they come so that the host keeps taking their frames, while a
// new tool reaches its first call. Prints the median time of nine such
// first calls alone and during the flood, and their ratio.
void flood(const QString& page, int peers)
{
  QProcess host;
  const QString window = startHost(host, page, QStringLiteral("win-%1-*.sock"));
  hostlink::registerMessage();
  std::vector<double> alone;
  for (int i = 0; i < 9 && !window.isEmpty(); ++i)
    alone.push_back(newToolFirstCall());

  QByteArray probes;
  for (int i = 0; i < 64; ++i)
    probes += platform::ipc::encodeFrame(QJsonObject{
        {"type", "send"}, {"msg", qint64(hostlink::registeredMessage())}, {"w", 0}, {"l", 0}});
  std::vector<int> fds;
  for (int i = 0; i < peers && !window.isEmpty(); ++i) {
    const int fd = connectRaw(window);
    if (fd >= 0)
      fds.push_back(fd);
  }
  std::atomic<bool> stop = false;
  std::thread flooder([&] {
    static char sink[64 * 1024];
    while (!stop) {
      for (int fd : fds) {
        ::send(fd, probes.constData(), size_t(probes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
      }
    }
  });
  QThread::msleep(500); // the flood is under way
  std::vector<double> flooded;
  for (int i = 0; i < 9 && !window.isEmpty(); ++i)
    flooded.push_back(newToolFirstCall());
  stop = true;
  flooder.join();
  for (int fd : fds)
    ::close(fd);
  const double a = medianOf(alone);
  const double f = medianOf(flooded);
  std::printf("new tool's first call: alone %8.1f ms   with %4d peers flooding the window %8.1f ms"
              "   ratio %5.2f   (median of 9; goal: within 1000 ms)\n",
              a, int(fds.size()), f, a > 0 ? f / a : -1.0);
  std::fflush(stdout);
  host.terminate();
  if (!host.waitForFinished(60000)) {
    host.kill();
    host.waitForFinished(10000);
  }
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir dir;
  if (!dir.isValid())
    return 1;
  // Nothing of the user's own: settings, sockets and data all in here.
  qputenv("VELMISH_RUNTIME_DIR", QFile::encodeName(dir.filePath("run")));
  qputenv("VELMISH_REGISTRY", QFile::encodeName(dir.filePath("registry.reg")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
  QCoreApplication app(argc, argv);
  const QString page = dir.filePath("page.htm");
  {
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly))
      return 1;
    const QByteArray line = "<p>" + QByteArray(93, 'x') + "</p>\r\n";
    for (qint64 i = 0; i < 8 * 1000 * 1000 / line.size(); ++i)
      f.write(line);
  }
  // "flood": the new tool's first call alone.
  if (!app.arguments().contains(QStringLiteral("flood"))) {
    for (int peers : {5, 20, 50, 300})
      run(page, peers);
  }
  flood(page, 300);
  return 0;
}
