// Small helpers the file-writing tests share for making and looking at
// fixtures by their bytes, without going through the code under test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <sys/types.h>

namespace fixtures {

QByteArray native(const QString& path);
// The file's bytes, or "<none>" when it cannot be read.
QByteArray contents(const QString& path);
// The entry itself (a link is not followed); st_mode 0 when there is none.
struct stat lstatOf(const QString& path);
// Every name in folder, hidden ones too, by name.
QStringList entries(const QString& folder);
bool isRoot();

// A process id no process has: a child that has ended and been waited for.
pid_t deadProcess();

// While it lives, the permission bits each temporary file of the writer
// had when it was made, before it took those of the file it replaces.
class TemporaryModes {
public:
  TemporaryModes();
  ~TemporaryModes();
  TemporaryModes(const TemporaryModes&) = delete;
  TemporaryModes& operator=(const TemporaryModes&) = delete;
  mode_t last() const { return m_last; } // 0 when none was made

private:
  mode_t m_last = 0;
};

} // namespace fixtures
