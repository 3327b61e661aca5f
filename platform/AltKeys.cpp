#include "platform/AltKeys.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace platform {

bool isUnclaimedAltKey(const QKeyEvent& event)
{
  const Qt::KeyboardModifiers mods = event.modifiers();
  if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier))
    return false;
  const QString text = event.text();
  return !text.isEmpty() && text[0].isPrint();
}

namespace {

class UnclaimedAltKeyFilter : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::KeyPress || !isUnclaimedAltKey(*static_cast<QKeyEvent*>(event)))
      return false;
    // A text edit's viewport never gets keys; the edit itself does. An
    // editable combo box takes the keys for its line edit and hands them on
    // directly, past any filter.
    if (auto* combo = qobject_cast<QComboBox*>(watched))
      return combo->isEditable();
    return qobject_cast<QLineEdit*>(watched) || qobject_cast<QPlainTextEdit*>(watched) ||
           qobject_cast<QTextEdit*>(watched);
  }
};

} // namespace

void refuseUnclaimedAltKeys(QCoreApplication* app)
{
  static const QString name = QStringLiteral("unclaimedAltKeyFilter");
  if (app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
    return;
  auto* filter = new UnclaimedAltKeyFilter(app);
  filter->setObjectName(name);
  app->installEventFilter(filter);
}

} // namespace platform
