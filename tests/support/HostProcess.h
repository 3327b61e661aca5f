#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

// Ends a process the test started, bounded in time: asked first, killed when
// it does not end.
void endProcess(QProcess& process);

// The substitute host as a real headless process, ready once both its window
// (the presence probe) and its automation object answer, and ended when the
// test ends.
class HostProcess {
public:
  HostProcess() = default;
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;
  ~HostProcess() { stop(); }

  static QString program(); // the built tandril-host

  // Runs the host with at most this many open descriptors.
  void limitFiles(rlim_t count) { m_fileLimit = count; }
  // Keeps the host's standard error for errors() instead of passing it on.
  void keepErrors() { m_keepErrors = true; }
  // Holds none of the test's output open and dies with the test, even when
  // the test is cut short.
  void detachOutput() { m_detachOutput = true; }
  QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

  // "--headless" followed by args; false when it does not come up.
  bool start(const QStringList& args);
  void stop() { endProcess(m_process); }

  QString windowSocket() const;
  QString automationSocket() const;
  QProcess& process() { return m_process; }

private:
  QProcess m_process;
  rlim_t m_fileLimit = 0;
  bool m_keepErrors = false;
  bool m_detachOutput = false;
};
