#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

namespace shell {

// An item the Trash did not take, as shown within its folder, and why.
struct NotTrashed {
  QString item;
  QString why;
};

// The one box for the items the Trash did not take: the question, the
// reasons in a list that scrolls, each reason once with the items it holds
// for below it, and two buttons, "Delete for Good" and Cancel. Cancel is the
// default (Enter) and Escape's: deleting for good is only ever chosen by
// name. True when it was chosen.
bool askDeleteForGood(const QString& question, const QList<NotTrashed>& items, QWidget* parent);

} // namespace shell
