#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>

// The only way a run writes: every output path is resolved inside the
// destination folder, never replaces one of the site's own files, and is
// written all or nothing.
namespace slimwell {

// How a write went. A refused name or an unreadable source concerns one
// picture; a destination that cannot be written stops a run.
struct WriteResult {
  enum Fault { None, Refused, SourceUnreadable, DestinationFailed };
  Fault fault = None;
  QString error; // names the path and the real cause
  explicit operator bool() const { return fault == None; }
};

class Destination {
public:
  // folder: where the output goes (created when missing); sources: the
  // site's pages and images, which no output may replace.
  Destination(const QString& folder, const QStringList& sources);

  QString folder() const { return m_folder; }
  bool valid() const { return !m_canonical.isEmpty(); }

  // The absolute path of a relative output name when it lies inside the
  // folder, also after following symbolic links, and is no folder; empty
  // otherwise, with why (naming the path) in `refusal`. A link of the
  // destination that leads out of it is a fault of the destination.
  QString resolve(const QString& relative, WriteResult* refusal = nullptr) const;
  // True when the path names one of the site's own files (device and inode,
  // so also through a link).
  bool isSource(const QString& path) const;

  WriteResult write(const QString& path, const QByteArray& bytes) const;
  // With the permission bits a new file is created with (before the umask).
  WriteResult write(const QString& path, const QByteArray& bytes, unsigned mode) const;
  // Never truncates the source: the copy is read first and written beside
  // its target, then renamed over it.
  WriteResult copy(const QString& source, const QString& path) const;
  // Removes an output file of this folder (never an original).
  WriteResult remove(const QString& path) const;

  // Writes between these are not synced one by one; endBatch syncs them
  // all at once (false, with why, when that fails).
  void beginBatch();
  bool endBatch(QString* error = nullptr);

private:
  bool inside(const QString& canonicalPath) const;
  // The first name on the way from the folder to `path` that is a link
  // leading out of the folder (or the path itself); empty when none is.
  QString linkOut(const QString& path) const;
  // Refused or failed before anything is written: the folder is still the
  // one chosen, the path lies inside it and is no original.
  WriteResult check(const QString& path) const;

  QString m_folder;
  QString m_canonical;
  QString m_createError;
  bool m_batch = false;
  std::set<std::pair<unsigned long long, unsigned long long>> m_sources;
};

// Why the file-system root is never a destination.
QString rootRefusal();

// Same file on disk (device and inode), for existing paths.
bool sameFile(const QString& a, const QString& b);

} // namespace slimwell
