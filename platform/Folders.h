#pragma once

#include <QString>

namespace platform {

// The program's own folder (read-only data lies beside the program).
QString programFolder();
// Read-only data: "<programFolder>/<relative>" if it exists, else the
// install's share folder; the path under programFolder when neither exists.
QString dataPath(const QString& relative);
// What the system writes "into the program folder" goes here instead:
// the per-user data folder ($XDG_DATA_HOME/Velmish/<application>), created.
QString userDataFolder();
// The private temporary folder: $VELMISH_TEMP_DIR, else
// $XDG_RUNTIME_DIR/velmish-tmp or /tmp/velmish-tmp-<uid>, mode 0700, with
// a trailing "/".
QString tempFolder();
// The folder of the outside image libraries: $VELMISH_LIB_DIR, else
// "<programFolder>/../lib".
QString libraryFolder();

} // namespace platform
