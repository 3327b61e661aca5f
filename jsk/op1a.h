#pragma once

#include "jsk/Forms.h"

namespace Ui {
class Top1afm;
}
class QCheckBox;
class QLineEdit;

namespace jsk {

// The separate window's features and size.
class Top1afm : public JskForm {
  Q_OBJECT
public:
  explicit Top1afm(QWidget* parent = nullptr);
  ~Top1afm() override;

  Ui::Top1afm* ui;
  QCheckBox* cb(int number) const; // cb1 .. cb6
  QLineEdit* e4() const;
  QLineEdit* e5() const;
  int WhatsThisContext() const { return m_WhatsThisContext; }

public slots:
  void bb1Click(); // Finished
  void bb2Click(); // Back
  void bb3Click(); // Cancel
  void WhatsThis1Click();
  void pb2Paint();

private:
  void FormMouseDown(QWidget* control);
  int m_WhatsThisContext = 0;
};

} // namespace jsk
