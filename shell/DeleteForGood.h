#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace shell {

// The one box for the items the Trash did not take: the question, the
// reasons in a list that scrolls, and two buttons, "Delete for Good" and
// Cancel. Cancel is the default (Enter) and Escape's: deleting for good is
// only ever chosen by name. True when it was chosen.
bool askDeleteForGood(const QString& question, const QStringList& reasons, QWidget* parent);

} // namespace shell
