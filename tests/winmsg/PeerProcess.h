#pragma once

#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

// Starts ipc_peer (built beside the tests) and waits for its "ready" line.
// The destructor kills it, so no test leaves a process behind.
class PeerProcess {
public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { stop(); }

  bool start(const QStringList& args)
  {
    m_process.setProgram(QCoreApplication::applicationDirPath() + "/ipc_peer");
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000))
      return false;
    const QString line = readLine();
    if (!line.startsWith("ready "))
      return false;
    m_socketPath = line.mid(6);
    return true;
  }

  // The next line the peer printed, waiting a bounded while for it.
  QString readLine()
  {
    for (int i = 0; i < 100 && !m_process.canReadLine(); ++i)
      m_process.waitForReadyRead(100);
    return QString::fromUtf8(m_process.readLine()).trimmed();
  }

  platform::WindowHandle handle() const
  {
    return platform::WindowHandle{m_socketPath, m_process.processId(), QString()};
  }
  QString socketPath() const { return m_socketPath; }
  qint64 pid() const { return m_process.processId(); }
  QProcess& process() { return m_process; }

  void stop()
  {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }

private:
  QProcess m_process;
  QString m_socketPath;
};
