#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The text of a changed document when the host is told to end (SIGTERM):
// kept in a new file of the host's own folder, never over the document, and
// named to the user at the next start.
namespace recovery {

// "<appFolder>/recovery".
QString folder(const QString& appFolder);

// Writes bytes to a new file named after the document ("Untitled" when it has
// no name yet), readable by the user alone, and notes it for the next start;
// the file's path, or empty (and why). Where the host's folder cannot take
// it, the file goes to $XDG_RUNTIME_DIR, else the temporary folder, under a
// name of its own, and is not noted.
QString keep(const QString& appFolder, const QString& documentPath, const QByteArray& bytes,
             QString* error);

// The files kept since the last start that are still there; each is given
// once, as the note is cleared.
QStringList takeKept(const QString& appFolder);

} // namespace recovery
