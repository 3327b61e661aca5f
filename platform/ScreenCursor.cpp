/*
 * Keeps a process-wide table of cursors by number and one current cursor number, which is mirrored
 * onto Qt's override cursor stack only when a GUI application exists.
 */
#include "platform/ScreenCursor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>

namespace platform::ScreenCursor {

namespace {
QHash<int, QCursor>& table()
{
  static QHash<int, QCursor> cursors;
  return cursors;
}
int g_current = 0;

bool haveGui()
{
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}
} // namespace

void registerCursor(int id, const QCursor& c)
{
  table().insert(id, c);
}

bool isRegistered(int id)
{
  return table().contains(id);
}

QCursor cursor(int id)
{
  return table().value(id, QCursor(Qt::ArrowCursor));
}

void set(int id)
{
  // Setting the same number again does nothing, so the override stack never gains a second entry
  // of ours.
  if (id == g_current)
    return;
  if (haveGui()) {
    // We hold one entry of the override stack while a cursor is set.
    if (id == 0)
      QGuiApplication::restoreOverrideCursor();
    else if (g_current == 0)
      QGuiApplication::setOverrideCursor(cursor(id));
    else
      QGuiApplication::changeOverrideCursor(cursor(id));
  }
  // Recorded even without a GUI application, so current() still reports what was set.
  g_current = id;
}

int current()
{
  return g_current;
}

} // namespace platform::ScreenCursor
