#pragma once

#include <QString>

#include <exception>

// Shows an exception's text in the error box, as an exception reaching the
// GUI framework does (used where a handler must go on).
void ShowErrorBox(const std::exception& e);

// Runs an event handler: an exception shows in the error box and the event
// loop goes on.
template <typename F> void guarded(F&& f)
{
  try {
    f();
  } catch (const std::exception& e) {
    ShowErrorBox(e);
  }
}

// Only the digits 0-9 and the letters A-F in either case (empty counts).
bool IsHexText(const QString& s);
