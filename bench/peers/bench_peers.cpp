// Starts the headless host on a page of each size, lets a number of local
// peers ask it for the whole page eight times each without reading, and as
// many leave a frame of the largest size unfinished after 3 MiB; then a
// normal call (the document's name) and a whole read of the page. Prints the
// host's resident memory with the page, its peak over that (the goal: under
// 256 MiB whatever the peers do), the time of the normal call and whether
// both answers were right. Every location is a private temporary folder.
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

#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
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

void run(const QString& folder, int pageMiB, int peers)
{
  const QString page = folder + QString("/page-%1.htm").arg(pageMiB);
  {
    QFile f(page);
    if (!f.open(QIODevice::WriteOnly))
      return;
    const QByteArray line = "<p>" + QByteArray(93, 'x') + "</p>\r\n";
    for (qint64 i = 0; i < qint64(pageMiB) * 1000 * 1000 / line.size(); ++i)
      f.write(line);
  }
  QProcess host;
  host.setProgram(QCoreApplication::applicationDirPath() + "/tandril-host");
  host.setArguments({"--headless", "--document", page});
  host.setStandardOutputFile(QProcess::nullDevice());
  host.setStandardErrorFile(QProcess::nullDevice());
  host.start();
  if (!host.waitForStarted(10000))
    return;
  const qint64 pid = host.processId();
  QString automation;
  for (int i = 0; i < 200 && automation.isEmpty(); ++i) {
    automation = socketOf(QString("auto-*-%1-*.sock").arg(pid));
    QThread::msleep(50);
  }
  if (automation.isEmpty())
    return;
  QThread::msleep(200);
  const qint64 before = memoryOf(pid, "VmRSS");

  QByteArray calls;
  for (int i = 1; i <= 8; ++i)
    calls += platform::ipc::encodeFrame(
        QJsonObject{{"id", i}, {"method", "getalltext"}, {"args", QJsonArray()}});
  QByteArray unfinished = platform::ipc::frameHead(platform::ipc::automationFrameCap);
  unfinished += QByteArray(3 * 1024 * 1024, ' ');
  std::vector<int> fds;
  for (int i = 0; i < peers; ++i) {
    const int asker = connectRaw(automation);
    const int starter = connectRaw(automation);
    if (asker < 0 || starter < 0)
      break;
    fds.push_back(asker);
    fds.push_back(starter);
    otherprocess::sendOrCut(asker, calls); // the host may cut either off
    otherprocess::sendOrCut(starter, unfinished);
  }

  QElapsedTimer timer;
  timer.start();
  bool right = false;
  double callMs = -1;
  try {
    auto object = platform::AutomationObject::create(hostlink::hostProgId);
    right = object->call("currentdocname").toString() == QFileInfo(page).absoluteFilePath();
    callMs = timer.nsecsElapsed() / 1e6;
    right = right && object->call("getalltext").toString().size() == QFileInfo(page).size();
  } catch (const std::exception& e) {
    std::printf("  call failed: %s\n", e.what());
  }
  const qint64 peak = memoryOf(pid, "VmHWM");
  std::printf("page %3d MB  peers %4d x 2   with page %5lld MiB   peak over it %5lld MiB "
              "(%.2f of 256)   normal call %8.1f ms   answers %s\n",
              pageMiB, peers, before >> 20, (peak - before) >> 20,
              double(peak - before) / (256.0 * 1024 * 1024), callMs, right ? "right" : "WRONG");
  std::fflush(stdout);
  for (int fd : fds)
    ::close(fd);
  host.terminate();
  if (!host.waitForFinished(10000))
    host.kill();
  host.waitForFinished(10000);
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
  for (int pageMiB : {1, 8})
    for (int peers : {10, 50, 200})
      run(dir.path(), pageMiB, peers);
  return 0;
}
