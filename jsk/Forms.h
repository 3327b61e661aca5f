#pragma once

#include <QList>
#include <QString>

#include <exception>

#include <functional>

class QWidget;
class TGradientForm;

// The six forms of the program, each a global instance made at start-up in
// the program's order; one of them is visible at a time.
namespace jsk {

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

// Moving on: the next form appears and the current one goes.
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

} // namespace jsk
