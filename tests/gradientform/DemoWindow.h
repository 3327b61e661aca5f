#pragma once

#include "common/GradientForm.h"

class TVelmCombo;
class TVelmEdit;

// A form as the tools build theirs: gradient caption with icon, buttons and
// a title too long for the bar, a numeric edit with a browse button and a
// recent-entries combo box.
class DemoWindow : public TGradientForm {
  Q_OBJECT
public:
  explicit DemoWindow(QWidget* parent = nullptr);

  TVelmEdit* edtDelay = nullptr;
  TVelmCombo* cboAddress = nullptr;

  static QIcon demoIcon();
};
