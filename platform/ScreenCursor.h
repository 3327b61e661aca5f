#pragma once

#include <QCursor>

namespace platform {

// The program's cursor table and the one screen cursor (Screen.Cursor in the
// system). Cursor numbers: 0 is the default arrow; programs register their
// own (the colour picker's 1200 and 1250) before using them.
//
// The screen cursor is a single value, unlike Qt's override cursor stack
// (which BusyCursor uses): setting it replaces what it held, setting 0 gives
// the application its own cursors back.
namespace ScreenCursor {

void registerCursor(int id, const QCursor& cursor);
bool isRegistered(int id);
// The registered cursor, or the arrow for 0 and unknown numbers.
QCursor cursor(int id);

void set(int id);
int current();

} // namespace ScreenCursor

} // namespace platform
