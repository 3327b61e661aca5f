#pragma once

#include "jsk/Insertion.h"
#include "jsk/ScriptBuilder.h"

#include "jsk/Forms.h"

#include <QString>

namespace Ui {
class Tjskfm;
}
class RadioGroup;
class QListWidget;

namespace jsk {

// The tool list: the first form of the program. It links to the host,
// previews the example pages and leads to the option pages.
class Tjskfm : public JskForm {
  Q_OBJECT
public:
  explicit Tjskfm(QWidget* parent = nullptr);
  ~Tjskfm() override;

  Ui::Tjskfm* ui;
  RadioGroup* rg1;
  QListWidget* lb1() const;

  // The highlighted tool, -1 when none.
  int ItemIndex() const;
  void setItemIndex(int index);
  // Whether the host answered at start.
  bool HostFound() const { return m_hostFound; }

  // The example page of a tool in a preview mode; empty for no tool in the
  // first two modes.
  static QString ExampleFileName(int tool, int mode);

  // Every value the insertion reads from the pages.
  ScriptValues CollectValues() const;
  // Runs the insertion with the pages' values; `caller` is the page that
  // asked for it (minimised while the host works).
  InsertOutcome InsertJavaScript(QWidget* caller);

  void DrawCorrectPicture(const QString& LowColourRes, const QString& FullColourRes,
                          QWidget* PaintBox);

public slots:
  void bb1Click();        // Next
  void bb2Click();        // Preview
  void lb1dblclick();     // Cancel
  void WhatsThis1Click(); // Help
  void pb2Paint();

protected:
  void FormShow() override;

private:
  void FormCreate();
  bool m_hostFound = false;
};

} // namespace jsk
