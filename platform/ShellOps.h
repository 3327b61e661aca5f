// The file operations of the shell (to the Trash, deleted for good) on a
// user's entries: each entry's folder held by the writer's walk, the entry
// acted on by name in the folder held, never through a link.
#pragma once

#include "platform/filecore/FileCore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/types.h>

namespace platform {

// Why an entry did not reach the Trash.
enum class TrashCause {
  None,
  NotFound, // error: why the entry could not be looked at
  NoTrash,  // its drive has no Trash of the user's that can be used or made
  Failed,   // error: the call that failed
  Refused,  // the walk to its folder refused a link: refusal says which
};

struct TrashResult {
  TrashCause cause = TrashCause::None;
  int error = 0;
  filecore::Result refusal;
  explicit operator bool() const { return cause == TrashCause::None; }
};

// The Trash folder a drive gives the user at its top: ".Trash-<uid>".
QByteArray driveTrash(const QByteArray& top);

// Moves the entry at path (a link as the link) into the XDG Trash: homeTrash
// (made where missing) when it is on the entry's file system, else
// driveTrash(top), top being the top of the entry's mount, used only when it
// is a folder of the user's own there (made where missing) on that file
// system. Its info file is made new, and removed again when the entry
// cannot be moved. A name too long for "<name>.trashinfo" is shortened in
// the Trash; the info keeps the real path.
TrashResult moveToTrash(const QByteArray& path, const QByteArray& homeTrash, const QByteArray& top);

// Deletes the entry at path for good: a folder with everything in it, a
// link as the link, never crossing into another file system mounted inside
// (that folder and all on it stay: EXDEV). 0, or the errno of the first
// entry that could not be deleted, named in where. Given the entry's
// identity as it was seen (device and inode), another entry put at the
// name since is left alone: ESTALE.
int deleteForGood(const QByteArray& path, dev_t dev = 0, ino_t ino = 0,
                  QByteArray* where = nullptr);

// Where a new entry of a folder the user chose goes: the name in that
// folder, reached by the writer's walk (every link among the folders judged
// by the one link rule, none followed by a plain open). `taken` when
// something is at the name already; otherwise place.dir holds the folder,
// or place.result says why the walk was refused.
struct NewEntry {
  filecore::Place place;
  bool taken = false;
};
NewEntry placeNewEntry(const QByteArray& folder, const QByteArray& name);

// At a free place: a link to target, a new folder (held only to check it is
// the one made), or the entry at source (its folder held by the walk)
// renamed there, never replacing anything. 0, or the errno; `refusal` gets
// the reader's sentence when the walk to the source's folder refused a link.
int makeLinkAt(const NewEntry& entry, const QByteArray& target);
int makeFolderAt(const NewEntry& entry, mode_t mode);
int moveEntryTo(const QByteArray& source, const NewEntry& entry, QString* refusal = nullptr);

// Points in a copy where a test acts between two steps (another program
// swapping a file or folder meanwhile); the path is the entry concerned.
enum class CopyStep {
  NameChosen,   // the free name for the copy is found, nothing made yet
  SourceOpened, // a file to copy is open and judged, nothing read yet
  FolderMade,   // a folder of the copy is made and held, still empty
  FolderFilled, // its entries are copied, its mode and times not yet set
};
using CopyStepHook = std::function<void(CopyStep step, const QByteArray& path)>;
CopyStepHook& copyStepHook();

// Where a copy failed, and why: the entry is the one that failed, which for
// a folder may lie deep inside it.
struct CopyFailure {
  QByteArray entry;
  int error = 0;
  QString why;  // said instead of the system's text for error, when set
  QString text; // the whole message (the file writer's), when set
  // Each entry a move kept where it was, with why ("'entry' why").
  QStringList kept;
};

// Copies the entry at from (its folder held by the writer's walk) to the
// free place entry (to is its path, for messages): files by the writer,
// folders made and held by the descriptor they were made with, links as
// links; nothing is ever replaced, and a failed copy removes only what it
// made. A move (across file systems) then removes of the original only what
// was copied, as it was copied: an entry changed meanwhile stays where it is,
// with no copy of it left, and is named in failure->kept. 0, or the errno of
// the failure (failure->entry is where).
int copyEntryTo(const QByteArray& from, const NewEntry& entry, const QByteArray& to, bool move,
                CopyFailure* failure);

} // namespace platform
