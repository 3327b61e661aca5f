#pragma once

#include <QString>

namespace platform {

// The program's own folder (read-only data lies beside the program), without
// a trailing "/".
QString programFolder();
// Read-only data: "<programFolder>/<relative>" if it exists, else
// "$VELMISH_BIN_DIR/<relative>" (test programs run apart from the programs
// whose data they read), else the install's share folder
// ("<programFolder>/../share/velmish/<relative>" or velmish/<relative> in the
// XDG data folders); the path under programFolder when none exists.
QString dataPath(const QString& relative);
// What the system writes "into the program folder" goes here instead:
// the per-user data folder ($XDG_DATA_HOME/Velmish/<application>), created,
// without a trailing "/".
QString userDataFolder();
// The private temporary folder: $VELMISH_TEMP_DIR, else
// $XDG_RUNTIME_DIR/velmish-tmp or /tmp/velmish-tmp-<uid>, mode 0700, with
// a trailing "/". A folder of that name that is a link or belongs to another
// user is never used; a fresh private folder beside it is made instead.
QString tempFolder();
// The private folder at path, made (0700) where missing, by the writer's
// walk: run as root in a user's folder (their runtime folder), it is made
// as that user and must be theirs, so their own programs take it later.
// A link, a file, another user's folder or a read-only one is refused, with
// the cause in why.
bool makePrivateFolder(const QString& path, QString* why = nullptr);
// The folder of the outside image libraries: $VELMISH_LIB_DIR, else
// "<programFolder>/../lib".
QString libraryFolder();

} // namespace platform
