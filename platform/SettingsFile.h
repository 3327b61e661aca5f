#pragma once

#include "platform/RegFormat.h"

#include <QString>

#include <functional>
#include <memory>

namespace platform {

// The settings file beneath the store: a cache of its parsed tree, reading
// with the checks every whole-file read makes, and read-modify-write under
// an advisory lock that the kernel releases when its holder dies.
class SettingsFile {
public:
  struct Snapshot {
    bool exists = false;
    std::shared_ptr<const reg::Tree> tree;
    bool corrupt = false;    // unparsable, or not readable at all
    bool unreadable = false; // not a regular file of sane size, or no access
    QString error;
  };

  // The file as it is now, from the cache when it has not changed.
  static Snapshot load(const QString& path, bool fresh = false);

  enum class Change { None, Changed, Failed };
  // Reads the file afresh under its lock, lets change work on the tree (the
  // cached one itself when no reader holds it, else a copy) and saves the
  // result all or nothing: a new file beside it, renamed
  // over its name (temporary files that a killed writer left are swept
  // first). loaded gets the snapshot that was read, without its tree, which
  // the change took over. A damaged file is kept as
  // "<file>.corrupt" before it is replaced; a file that cannot be read at all
  // is never replaced. Where the path is a symbolic link, its target is
  // replaced only when it is a regular file of this user that was read as
  // valid settings; otherwise the write is refused, naming the link. False
  // with *error when the file could not be locked, read or written.
  static bool modify(const QString& path, const std::function<Change(reg::Tree& tree)>& change,
                     Snapshot* loaded, QString* error);

  // Whether a file last changed at changedNs (its mtime or ctime) and read at
  // readNs may have been rewritten since without a new time: file times move
  // by the kernel's coarse clock tick, so a rewrite of the same size within a
  // tick of the read keeps every stamp. Such a read is checked by its bytes.
  static bool changeTooRecentToTrust(qint64 changedNs, qint64 readNs);
};

} // namespace platform
