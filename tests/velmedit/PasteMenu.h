#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QWidget>

// Opens edit's context menu as a right click does and chooses its Paste;
// false when no menu opens or it offers no Paste that can be chosen.
inline bool pasteFromContextMenu(QWidget* edit)
{
  // The event the window system makes of a right click.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(edit, &click);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu)
    return false;
  QAction* paste = nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith(QLatin1String("&Paste")))
      paste = a;
  const bool chosen = paste && paste->isEnabled();
  if (chosen)
    paste->trigger();
  menu->close();
  return chosen;
}
