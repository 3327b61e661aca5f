#pragma once

#include "common/GradientForm.h"

#include <QList>
#include <QListWidget>
#include <QString>

#include <exception>

#include <functional>

class QLineEdit;
class QWidget;

// The six forms of the program, each a global instance made at start-up in
// the program's order; one of them is visible at a time.
namespace jsk {

// What every form of the program shares: showing it runs FormShow, and
// closing it by its close button ends the program.
class JskForm : public TGradientForm {
  Q_OBJECT
public:
  explicit JskForm(QWidget* parent = nullptr) : TGradientForm(parent) {}

protected:
  virtual void FormShow() {}
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
};

class Tjskfm;
class Top1fm;
class Top1afm;
class Top2fm;
class Top3fm;
class Top4fm;

extern Tjskfm* jskfm;
extern Top1afm* op1afm;
extern Top2fm* op2fm;
extern Top3fm* op3fm;
extern Top4fm* op4fm;
extern Top1fm* op1fm;

// Creates jskfm (which links to the host), then the five pages, hidden.
void CreateForms();
void DestroyForms();

// Moving on: the next form appears where the current one stands, and the
// current one goes.
void ShowPage(QWidget* from, QWidget* to);

// The form that a value of ReturnPage names.
QWidget* ReturnPageForm(int returnPage);

// Cancel and closing a page end the program. Tests put their own handler in.
void TerminateApplication();
void SetTerminateHandler(std::function<void()> handler);

// Shows an exception's text as the application's error box does.
void ShowError(const std::exception& e);

// The side picture of every form.
void PaintSidePicture(QWidget* paintBox);

// The frame every form shares: its caption, a fixed border with close and
// minimize buttons, the client size of its layout, centred on the screen.
void SetUpForm(TGradientForm* form, const QString& caption);

// Right clicks on these controls call handler(control) instead of their own
// menu.
void RouteRightClicks(const QList<QWidget*>& controls, std::function<void(QWidget*)> handler);

// The help context a control carries (its "Tag").
int TagOf(const QWidget* control);

// The "What's This?" menu at pos: true when its item was chosen.
bool WhatsThisMenu(const QPoint& pos);
// The help pop-up of a context at the mouse; context 0 shows nothing.
void ShowWhatsThis(int context);

// Browses for a file with the open dialog; on OK its name goes into edit.
void BrowseInto(QLineEdit* edit, const QString& filter);

// The Delete key in control calls handler instead of reaching the control.
void OnDeleteKey(QWidget* control, std::function<void()> handler);

// Removes the selected entry of list and the record of the same index, then
// selects the entry that is now at that index (none when the last went).
template <typename Record> void RemoveSelectedEntry(QListWidget* list, QList<Record>& records)
{
  const int index = list->currentRow();
  if (index < 0 || !list->currentItem()->isSelected())
    return;
  delete list->takeItem(index);
  records.removeAt(index);
  if (index < list->count()) {
    list->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
  } else {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
}

} // namespace jsk
