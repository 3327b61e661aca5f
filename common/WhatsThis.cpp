/*
 * Stores a help context number in an object's Tag property and shows help for it on a right click.
 * TWhatsThis filters mouse presses on watched controls. A right press looks for a nonzero tag on
 * the control, then on its container, and pops up a one-item menu. Choosing it calls
 * WhatsThisClick with the context and position that HandleMouseDown saved in the object.
 */
#include "common/WhatsThis.h"

#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QCursor>
#include <QMouseEvent>
#include <QWidget>

int ControlTag(const QObject* control)
{
  // Null, or an object with no Tag property, gives 0, meaning no help context.
  return control ? control->property("Tag").toInt() : 0;
}

void SetControlTag(QObject* control, int tag)
{
  if (control)
    control->setProperty("Tag", tag);
}

TWhatsThis::TWhatsThis(QObject* owner) : QObject(owner) {}

void TWhatsThis::HandleMouseDown(QObject* sender, Qt::MouseButton button)
{
  if (button != Qt::RightButton || !sender)
    return;
  int context = ControlTag(sender);
  if (context == 0) {
    // The containing control, as the form's designer nests them; a form's
    // client area is the form itself.
    const auto* widget = qobject_cast<const QWidget*>(sender);
    const QObject* parent = widget ? widget->parentWidget() : sender->parent();
    // A form's client area is skipped so the form's own tag is used.
    if (parent && parent->property(ClientAreaProperty).toBool() && parent->parent())
      parent = parent->parent();
    context = ControlTag(parent);
  }
  if (context == 0)
    return;
  m_context = context;
  m_popupPos = QCursor::pos() + QPoint(2, 2);
  const int chosen = platform::Dialogs::instance().popupMenu({menuItemText}, m_popupPos);
  // Index 0 is the menu's only item.
  if (chosen == 0)
    WhatsThisClick(sender);
}

void TWhatsThis::WhatsThisClick(QObject*)
{
  // The sign picks the help kind: -5 opens topic 5, and 5 shows a popup at the saved position.
  if (m_context < 0)
    platform::HelpEngine::instance().showContext(-m_context);
  else if (m_context > 0)
    platform::HelpEngine::instance().showPopup(m_context, m_popupPos);
}

void TWhatsThis::Watch(QObject* control)
{
  if (control)
    control->installEventFilter(this);
}

bool TWhatsThis::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::MouseButtonPress)
    HandleMouseDown(watched, static_cast<QMouseEvent*>(event)->button());
  // The event is never consumed, so the control still gets its press.
  return QObject::eventFilter(watched, event);
}
