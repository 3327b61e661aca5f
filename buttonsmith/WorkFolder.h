#pragma once

#include <QString>

namespace buttonsmith {

// The editor's work files live in a folder of this process's own inside the
// private temporary folder ("Buttonsmith-<pid>"), so two editors never share
// them. The folder goes when the object does, also when the program ends on
// the host's quit message (no close handler runs then); folders left by
// processes that died are swept when the next editor starts.
class WorkFolder {
public:
  // Sweeps dead processes' folders, then makes this process's folder.
  explicit WorkFolder(const QString& tempRoot);
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The folder with a trailing "/"; empty when it could not be made.
  QString path() const { return m_path; }
  // Empty when there is no folder, so nothing is ever read or removed elsewhere.
  QString file(const QString& name) const { return m_path.isEmpty() ? QString() : m_path + name; }

  // Removes the folder and everything in it (links are removed, never followed).
  void remove();

  // Removes the "Buttonsmith-<pid>" folders under tempRoot whose process is
  // gone; returns how many it removed.
  static int SweepDead(const QString& tempRoot);
  static QString FolderName(qint64 pid);

private:
  QString m_path;
};

} // namespace buttonsmith
