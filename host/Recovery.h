#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text of a changed document when the host is told to end (SIGTERM):
// kept in a new file, never over the document, and named to the user at the
// next start.
namespace recovery {

// Where a recovery file may be kept, the preferred first: places that
// outlive the session ($XDG_STATE_HOME, then the host's own folder under the
// data folder), then $XDG_RUNTIME_DIR and the temporary folder, which a
// logout or a restart may empty. Each is a private folder of the host's own.
QStringList places(const QString& appFolder);

// Writes bytes to a new file named after the document ("Untitled" when it has
// no name yet), readable by the user alone, in the first place that takes
// it, and notes it there for the next start; the file's path, or empty (and
// why). error also says what failed on the way, and a note that could not
// be written.
QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error);

// The files kept since the last start, in every place, that are still there;
// each is given once, as the notes are cleared.
QStringList takeKept(const QString& appFolder);

} // namespace recovery
