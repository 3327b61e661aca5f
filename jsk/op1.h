#pragma once

#include "jsk/Forms.h"

namespace Ui {
class Top1fm;
}
class QLineEdit;
class QPushButton;
class RadioGroup;

namespace jsk {

// The options page of every tool: caption and display method, and for the
// separate-window methods the page's file name and the button's caption.
class Top1fm : public JskForm {
  Q_OBJECT
public:
  explicit Top1fm(QWidget* parent = nullptr);
  ~Top1fm() override;

  Ui::Top1fm* ui;
  RadioGroup* rg1;
  QLineEdit* e1() const;
  QLineEdit* e2() const;
  QLineEdit* e3() const;
  QPushButton* bb1() const;
  int WhatsThisContext() const { return m_WhatsThisContext; }

public slots:
  void rg1Click();
  void bb1Click(); // Finished or Next
  void bb2Click(); // Back
  void bb3Click(); // Cancel
  void WhatsThis1Click();
  void WhatsThis2Click();
  void pb2Paint();

protected:
  void FormShow() override;

private:
  void FormMouseDown(QWidget* control);
  int m_WhatsThisContext = 0;
};

} // namespace jsk
