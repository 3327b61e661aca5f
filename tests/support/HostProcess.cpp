/*
 * Starts the tandril-host binary headless, with optional descriptor limits, output handling and
 * death with the test, then polls until both its window socket and automation socket appear.
 * endProcess stops a process with a bounded terminate-then-kill.
 */
#include "HostProcess.h"

#include "TestEnvironment.h"
#include "platform/WindowMessages.h"

#include <QDir>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

void endProcess(QProcess& process)
{
  if (process.state() == QProcess::NotRunning)
    return;
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(10000);
  }
}

QString HostProcess::program()
{
  return TestEnvironment::binDir() + "/tandril-host";
}

bool HostProcess::start(const QStringList& args)
{
  m_process.setProgram(program());
  m_process.setArguments(QStringList{"--headless"} + args);
  if (m_detachOutput) {
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
  } else {
    // Without detaching, standard output always passes through; standard error is forwarded too
    // unless keepErrors asked to keep it for errors().
    m_process.setProcessChannelMode(m_keepErrors ? QProcess::ForwardedOutputChannel
                                                 : QProcess::ForwardedChannels);
  }
  const rlim_t fileLimit = m_fileLimit;
  const bool dieWithTest = m_detachOutput;
  // The modifier runs in the child between fork and exec, so the limit and death signal apply to
  // the host only.
  m_process.setChildProcessModifier([fileLimit, dieWithTest] {
    // A limit of 0 means none was asked for, leaving the inherited one.
    if (fileLimit) {
      const rlimit limit{fileLimit, fileLimit};
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (dieWithTest)
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  m_process.start();
  if (!m_process.waitForStarted(10000))
    return false;
  // Up to 200 checks 50 ms apart, about ten seconds; a host that exits early fails at once.
  for (int i = 0; i < 200; ++i) {
    if (!windowSocket().isEmpty() && !automationSocket().isEmpty())
      return true;
    if (m_process.state() == QProcess::NotRunning)
      return false;
    QTest::qWait(50);
  }
  return false;
}

QString HostProcess::windowSocket() const
{
  for (const platform::WindowHandle& w : platform::enumWindows()) {
    if (w.pid == m_process.processId())
      return w.socketPath;
  }
  return QString();
}

QString HostProcess::automationSocket() const
{
  const QDir dir(platform::runtimeDir());
  // Matches runtime files carrying the host's pid, such as auto-a-4242-b.sock for pid 4242; System
  // is needed because Qt lists sockets only as system entries.
  const QStringList names = dir.entryList({QString("auto-*-%1-*.sock").arg(m_process.processId())},
                                          QDir::System | QDir::Files);
  return names.isEmpty() ? QString() : dir.filePath(names.first());
}
