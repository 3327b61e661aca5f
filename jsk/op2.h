#pragma once

#include "jsk/ScriptBuilder.h"

#include "jsk/Forms.h"

namespace Ui {
class Top2fm;
}
class QCheckBox;
class QLineEdit;
class QListWidget;

namespace jsk {

// The animated buttons' list builder.
class Top2fm : public JskForm {
  Q_OBJECT
public:
  explicit Top2fm(QWidget* parent = nullptr);
  ~Top2fm() override;

  Ui::Top2fm* ui;
  // The buttons, index for index with ListBox1, which shows their text.
  QList<ButtonEntry> Buttons;

  QLineEdit* Edit(int number) const; // Edit1 .. Edit4
  QLineEdit* e1() const;
  QLineEdit* e2() const;
  QCheckBox* cb1() const;
  QListWidget* ListBox1() const;

public slots:
  void SpeedButton1Click(); // browse for the default image
  void SpeedButton3Click(); // browse for the mouse-over image
  void bb4Click();          // Add
  void bb7Click();          // Delete
  void bb1Click();          // Next
  void bb2Click();          // Back
  void bb3Click();          // Cancel
  void pb2Paint();

protected:
  void FormShow() override;
};

} // namespace jsk
