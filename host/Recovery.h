#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// The text of a changed document when the host is told to end (SIGTERM):
// kept in a new file, never over the document, and named to the user at the
// next start.
namespace recovery {

// The user's runtime folder by uid, "/run/user/<uid>" ($VELMISH_RUNTIME_DIR
// where that is set).
QString userRuntimeFolder();

// Where a recovery file may be kept, the preferred first: places that
// outlive the session ($XDG_STATE_HOME, then the host's own folder under the
// data folder), then $XDG_RUNTIME_DIR, the user's runtime folder (the same
// whatever the environment, when it is there) and the temporary folder,
// which a logout or a restart may empty. Each is a private folder of the
// host's own.
QStringList places(const QString& appFolder, const QString& userRuntime = userRuntimeFolder());

// The name of the n-th try (from 1) at a recovery file for the document at
// documentPath, kept at stamp: a plain name that any folder takes, however
// long or odd the document's own.
QString recoveryName(const QString& documentPath, const QString& stamp, int n);

// Writes bytes to a new file named after the document ("Untitled" when it has
// no name yet), readable by the user alone, in the first place that takes
// it, and notes it there for the next start; the file's path, or empty (and
// why). error also says what failed on the way, and a note that could not
// be written. The name carries the time at (now when invalid).
QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error, const QString& userRuntime = userRuntimeFolder(),
             const QDateTime& at = QDateTime());

// The files kept since the last start, in every place, that are still
// there, newest first; each is given once, as the notes are cleared.
QStringList takeKept(const QString& appFolder, const QString& userRuntime = userRuntimeFolder());

} // namespace recovery
