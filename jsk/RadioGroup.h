#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>

// A group box of radio buttons used as one control with an item index
// (-1 when none is checked), like the radio groups of the forms.
class RadioGroup : public QObject {
  Q_OBJECT
public:
  RadioGroup(QGroupBox* box, const QList<QRadioButton*>& items);

  int ItemIndex() const { return m_group.checkedId(); }
  void setItemIndex(int index); // without the click signal
  QGroupBox* box() const { return m_box; }
  QRadioButton* item(int index) const { return m_items.value(index); }
  int count() const { return int(m_items.size()); }

signals:
  // The user (or click()) chose an item.
  void clicked(int index);

private:
  QGroupBox* m_box;
  QList<QRadioButton*> m_items;
  QButtonGroup m_group;
};
