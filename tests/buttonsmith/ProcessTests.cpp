// The program itself beside a headless host: its work folder goes when the
// host's quit message or a signal ends it, and folders of dead editors are
// swept.
#include "TestButtonsmith.h"

#include "TestEnvironment.h"
#include "buttonsmith/WorkFolder.h"
#include "common/HostLink.h"
#include "platform/Folders.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

// A process ended (bounded) when the test ends, whatever happened.
class Child {
public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Sends terminate first and falls back to kill only if the process has not finished within 10000
  // ms, and each wait is bounded so a stuck child cannot hold up the test; a process that never
  // started or has already ended is left alone.
  ~Child()
  {
    if (process.state() == QProcess::NotRunning)
      return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
      process.kill();
      process.waitForFinished(10000);
    }
  }
  QProcess process;
};

// Returns the first window from platform::enumWindows owned by pid, or a default handle; the
// polling loops below take an empty socketPath to mean no window yet.
platform::WindowHandle windowOf(qint64 pid)
{
  for (const platform::WindowHandle& w : platform::enumWindows())
    if (w.pid == pid)
      return w;
  return {};
}

} // namespace

void TestButtonsmith::workFolderGoneAfterQuitMessage_data()
{
  QTest::addColumn<int>("signal"); // 0 for the host's quit message
  QTest::newRow("the quit message") << 0;
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT") << int(SIGINT);
}

void TestButtonsmith::workFolderGoneAfterQuitMessage()
{
  QFETCH(int, signal);
  const QString temp = platform::tempFolder();
  // A work folder for a process number that is not running, made before the editor starts, so the
  // editor's startup sweep can be seen removing it once its window appears.
  const QString stale = temp + buttonsmith::WorkFolder::FolderName(999999997);
  QVERIFY(QDir().mkpath(stale));
  QFile(stale + "/~IT1.bmp").open(QIODevice::WriteOnly);

  Child host;
  host.process.setProgram(TestEnvironment::binDir() + "/tandril-host");
  host.process.setArguments({"--headless"});
  host.process.setProcessChannelMode(QProcess::ForwardedChannels);
  host.process.start();
  QVERIFY(host.process.waitForStarted(10000));
  // Polls up to 200 times at 50 ms, about 10 s, until the host's window carries a socket path; the
  // editor is started only after that.
  for (int i = 0; i < 200 && windowOf(host.process.processId()).socketPath.isEmpty(); ++i)
    QTest::qWait(50);
  QVERIFY(!windowOf(host.process.processId()).socketPath.isEmpty());

  Child tool;
  tool.process.setProgram(TestEnvironment::binDir() + "/Buttonsmith");
  tool.process.setProcessChannelMode(QProcess::ForwardedChannels);
  tool.process.start();
  QVERIFY(tool.process.waitForStarted(10000));
  // Where the editor's own work folder should be, named from its process number.
  const QString folder = temp + buttonsmith::WorkFolder::FolderName(tool.process.processId());
  platform::WindowHandle window;
  for (int i = 0; i < 200 && window.socketPath.isEmpty(); ++i) {
    QTest::qWait(50);
    window = windowOf(tool.process.processId());
  }
  QVERIFY(!window.socketPath.isEmpty());
  QVERIFY(QFileInfo(folder).isDir());
  QVERIFY(!QFileInfo::exists(stale));
  QFile work(folder + "/~IT1.bmp");
  QVERIFY(work.open(QIODevice::WriteOnly));
  work.close();

  // Row 0 posts hostlink::WM_CLOSETOOL to the editor's window, and the other rows deliver their
  // signal with kill; in every case the editor must end normally with code 0 and leave no work
  // folder behind.
  if (signal == 0)
    QVERIFY(platform::postMessage(window, hostlink::WM_CLOSETOOL, 0, 0));
  else
    QCOMPARE(::kill(pid_t(tool.process.processId()), signal), 0);
  QVERIFY(tool.process.waitForFinished(30000));
  QCOMPARE(tool.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(tool.process.exitCode(), 0);
  QVERIFY(!QFileInfo::exists(folder));
}
