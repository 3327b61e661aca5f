#pragma once

#include "jsk/ScriptBuilder.h"

#include "jsk/Forms.h"

namespace Ui {
class Top4fm;
}
class QLineEdit;
class QListWidget;

namespace jsk {

// The jump list builder.
class Top4fm : public JskForm {
  Q_OBJECT
public:
  explicit Top4fm(QWidget* parent = nullptr);
  ~Top4fm() override;

  Ui::Top4fm* ui;
  // The entries, index for index with ListBox1, which shows their labels.
  QList<JumpEntry> Jumps;

  QLineEdit* e2() const;
  QLineEdit* e3() const;
  QLineEdit* Edit1() const;
  QLineEdit* Edit2() const;
  QListWidget* ListBox1() const;

  static const QString imageFilter;

public slots:
  void sb1Click();     // browse for the image
  void bb4Click();     // Add
  void bb7Click();     // Delete
  void bb1Click();     // Next
  void bb3Click();     // Back
  void BitBtn1Click(); // Cancel
  void pb2Paint();

protected:
  void FormShow() override;
};

} // namespace jsk
