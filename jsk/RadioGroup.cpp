/*
 * Radio buttons join an exclusive QButtonGroup with their list position as id, so checkedId is the
 * item index and idClicked is passed on as clicked.
 */
#include "jsk/RadioGroup.h"

RadioGroup::RadioGroup(QGroupBox* box, const QList<QRadioButton*>& items)
    : QObject(box), m_box(box), m_items(items)
{
  m_group.setExclusive(true);
  for (int i = 0; i < m_items.size(); ++i)
    m_group.addButton(m_items.at(i), i);
  connect(&m_group, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

void RadioGroup::setItemIndex(int index)
{
  // An out-of-range index such as -1 leaves no button checked.
  if (index < 0 || index >= m_items.size()) {
    // An exclusive group keeps one button checked; lift that for a moment.
    m_group.setExclusive(false);
    for (QRadioButton* b : m_items)
      b->setChecked(false);
    m_group.setExclusive(true);
    return;
  }
  m_items.at(index)->setChecked(true);
}
