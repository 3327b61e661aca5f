/*
 * Builds and runs a modal confirmation box: a warning icon beside the question, a list of the
 * items grouped under bold reason headings, and a button box where Cancel holds both default and
 * focus. The box is sized to fit the widest list row, within nine tenths of the screen. The result
 * is true only when the destructive button was clicked.
 */
#include "DeleteForGood.h"

#include <platform/Dialogs.h>
#include <platform/ShownText.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace shell {

bool askDeleteForGood(const QString& question, const QList<NotTrashed>& items, QWidget* parent)
{
  QDialog box(parent ? parent->window() : nullptr);
  box.setObjectName(QStringLiteral("deleteForGood"));
  box.setWindowTitle(platform::messageDlgCaption(platform::MsgDlgType::Confirmation));
  auto* layout = new QVBoxLayout(&box);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);
  const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  auto* picture = new QLabel;
  picture->setPixmap(box.style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(side, side));
  picture->setAlignment(Qt::AlignTop);
  top->addWidget(picture);
  auto* sentence = new QLabel(question);
  sentence->setTextFormat(Qt::PlainText);
  sentence->setWordWrap(true);
  top->addWidget(sentence, 1);
  auto* list = new QListWidget;
  // Grouped by reason, in the order first met: a reason many items share
  // is read once, and the names that differ stay in view.
  QStringList reasons;
  QList<QStringList> named;
  for (const NotTrashed& entry : items) {
    // Line breaks in a reason become spaces, so each heading takes one row and equal texts fall
    // into one group; "a\nb" becomes "a b".
    const QString why = entry.why.split(QLatin1Char('\n')).join(QLatin1Char(' '));
    qsizetype at = reasons.indexOf(why);
    if (at < 0) {
      at = reasons.size();
      reasons.append(why);
      named.append(QStringList());
    }
    // named runs parallel to reasons by index. Items x(A), y(B), z(A) give reasons [A, B] and
    // named [[x, z], [y]].
    named[at].append(entry.item);
  }
  for (qsizetype i = 0; i < reasons.size(); ++i) {
    // Building the item with the list as parent appends it, so each heading sits right above its
    // indented items.
    auto* heading = new QListWidgetItem(platform::shownText(reasons[i]), list);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    for (const QString& item : named[i])
      list->addItem(QStringLiteral("    ") + item);
  }
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox;
  QPushButton* remove =
      buttons->addButton(QStringLiteral("&Delete for Good"), QDialogButtonBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("deleteForGoodButton"));
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  // Buttons in the destructive role emit neither accepted nor rejected, so this button is wired to
  // accept directly; rejected covers Cancel and Escape.
  QObject::connect(remove, &QPushButton::clicked, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  cancel->setDefault(true);
  cancel->setFocus();

  // As wide as the reasons need, but never taller or wider than the
  // screen: the list scrolls instead.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
  // Without any screen, a fixed 1024 by 768 stands in as the limit.
  const QSize most = screen ? screen->availableGeometry().size() * 9 / 10 : QSize(1024, 768);
  box.setMaximumSize(most);
  // The width a row needs: the widest first-column entry, plus the scroll bar, plus the frame on
  // both sides.
  const int listWidth = list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                        2 * list->frameWidth();
  const QSize hint = box.sizeHint();
  // The width is the larger of the box's hint and the list width plus twice the left margin,
  // capped by most; the height is the hint, capped. A hint of 300, a list of 500 and a margin of
  // 11 give 522.
  box.resize(std::min(std::max(hint.width(), listWidth + 2 * layout->contentsMargins().left()),
                      most.width()),
             std::min(hint.height(), most.height()));
  return box.exec() == QDialog::Accepted;
}

} // namespace shell
