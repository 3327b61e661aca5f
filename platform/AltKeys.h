#pragma once

class QCoreApplication;
class QKeyEvent;

namespace platform {

// A key with Alt (and not Ctrl) that would type a character. By the time it
// reaches a widget as a key press, no control took it as its access key, so
// it must never be typed.
bool isUnclaimedAltKey(const QKeyEvent& event);

// Keeps such keys out of every line and text edit and editable combo box of
// the application, including ones made later (in-place editors, spin boxes,
// dialogs).
void refuseUnclaimedAltKeys(QCoreApplication* app);

} // namespace platform
