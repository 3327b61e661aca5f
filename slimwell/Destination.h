#pragma once

#include "platform/UserFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

// The only way a run writes: every output path is resolved inside the
// destination folder, never replaces one of the site's own files, and is
// written all or nothing.
namespace slimwell {

class OpenFile;

// How a write went. A refused name or an unreadable source concerns one
// picture; a destination that cannot be written stops a run.
struct WriteResult {
  // Taken: a file the output was not made from lies at the name (or came
  // there meanwhile); it is left as it is.
  enum Fault { None, Refused, SourceUnreadable, DestinationFailed, Taken };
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
  // With the permission bits a new file is created with (before the umask),
  // and the record of the source it is made from (see origin). With a
  // record, a file at the name is replaced only when it carries that same
  // record: any other is Taken, never replaced.
  WriteResult write(const QString& path, const QByteArray& bytes, unsigned mode,
                    const QString& origin = {}) const;
  // Streams an open source into a file written beside its target and then
  // renamed over it, with the source's permission bits; never truncates the
  // source, never holds it whole in memory.
  WriteResult copy(OpenFile& source, const QString& path, const QString& origin = {}) const;
  // The record of the source an output of the wizard was made from, as it
  // was given when the output was written; empty for a file the wizard did
  // not write, or where the file system keeps no such record.
  QString origin(const QString& path) const;

  // While *cancel is true, a write in progress stops, removes its part file
  // and fails with cancelledText().
  void setCancel(const std::atomic<bool>* cancel) { m_cancel = cancel; }
  // Removes the part files (".slimwell-PID-N.part") that a run whose process
  // is gone left anywhere in the folder.
  void removeLeftovers() const;
  // Removes an output file of this folder made from the source whose
  // record is `origin` (never an original, nor any other file: Taken).
  WriteResult remove(const QString& path, const QString& origin) const;

  // Called between the checks of a path and its write: tests change the
  // folder there, as another process could.
  void setAfterCheck(std::function<void()> hook) { m_afterCheck = std::move(hook); }

  // Writes between these are not synced one by one; endBatch syncs them
  // all at once (false, with why, when that fails).
  void beginBatch();
  bool endBatch(QString* error = nullptr);

private:
  bool inside(const QString& canonicalPath) const;
  // Writes through `fill`, which gives 0, an error number of the output, or
  // a negated error number of the source (named `source`).
  WriteResult writeWith(const QString& path, unsigned mode, const std::function<int(int fd)>& fill,
                        const QString& source, const QString& origin = {}) const;
  // Why a path is refused when a link on its way leads out of the folder,
  // naming that link.
  QString leadsOutText(const QString& path) const;
  // The first name on the way from the folder to `path` that is a link
  // leading out of the folder (or the path itself); empty when none is.
  QString linkOut(const QString& path) const;
  std::shared_ptr<const platform::UserFolder> held() const;
  // False when the folder held was removed and none is where it was.
  bool holdAgainWhereRemoved() const;
  // The output folder of `path` held by the writer's walk from the held
  // destination (made where missing) and lying in it; not held, with why.
  platform::UserFolder holdOutputFolder(const QString& path, WriteResult& refusal) const;
  // Refused or failed before anything is written: the folder is still the
  // one chosen, the path lies inside it and is no original.
  WriteResult check(const QString& path) const;

  QString m_folder;
  QString m_canonical;
  QString m_createError;
  bool m_batch = false;
  std::function<void()> m_afterCheck;
  mutable std::mutex m_batchMutex;
  mutable std::set<QString> m_batchFiles;                         // written since beginBatch
  mutable std::map<QString, platform::UserFolder> m_batchFolders; // their folders, held
  mutable std::shared_ptr<const platform::UserFolder> m_held;     // the destination, held
  mutable std::mutex m_heldMutex;
  const std::atomic<bool>* m_cancel = nullptr;
  std::set<std::pair<unsigned long long, unsigned long long>> m_sources;
};

// Why the file-system root is never a destination.
QString rootRefusal();
// Why a run stopped when the user cancelled it.
QString cancelledText();

// Same file on disk (device and inode), for existing paths.
bool sameFile(const QString& a, const QString& b);

} // namespace slimwell
