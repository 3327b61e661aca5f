/*
 * Holds the six global form pointers and the helpers every form calls. CreateForms must run first,
 * since ShowPage, ReturnPageForm and PaintSidePicture work through those pointers, and
 * DestroyForms sets them back to null. Ending the program goes through TerminateApplication, which
 * a test may redirect. Right clicks and the Delete key are taken from controls by an EventRoute
 * filter parented to a control, so it goes when that control goes.
 */
#include "jsk/Forms.h"

#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"

#include "common/SidePicture.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

namespace jsk {

Tjskfm* jskfm = nullptr;
Top1afm* op1afm = nullptr;
Top2fm* op2fm = nullptr;
Top3fm* op3fm = nullptr;
Top4fm* op4fm = nullptr;
Top1fm* op1fm = nullptr;

namespace {
// Empty unless SetTerminateHandler gave one; then it replaces the usual ending.
std::function<void()> g_terminate;
}

void JskForm::showEvent(QShowEvent* event)
{
  TGradientForm::showEvent(event);
  // Restoring a minimised form is no new showing.
  if (!event->spontaneous())
    FormShow();
}

void JskForm::closeEvent(QCloseEvent* event)
{
  // The close is accepted whichever form it is, and the whole program ends with it.
  event->accept();
  TerminateApplication();
}

void CreateForms()
{
  jskfm = new Tjskfm;
  op1afm = new Top1afm;
  op2fm = new Top2fm;
  op3fm = new Top3fm;
  op4fm = new Top4fm;
  op1fm = new Top1fm;
  if (auto* app = platform::Application::instance())
    for (QWidget* form : std::initializer_list<QWidget*>{jskfm, op1afm, op2fm, op3fm, op4fm, op1fm})
      app->adoptForm(form);
}

void DestroyForms()
{
  // Latest first, as the application frees its forms.
  delete op1fm;
  delete op4fm;
  delete op3fm;
  delete op2fm;
  delete op1afm;
  delete jskfm;
  op1fm = nullptr;
  op4fm = nullptr;
  op3fm = nullptr;
  op2fm = nullptr;
  op1afm = nullptr;
  jskfm = nullptr;
}

void ShowPage(QWidget* from, QWidget* to)
{
  // Every form has the same size and footer: the next one takes the place
  // of the current one, so its buttons stand where the last ones stood,
  // also after the user moved the form.
  if (to && from && from != to && from->isVisible())
    to->move(from->pos());
  // Showing the next form before hiding the current one keeps a form on screen throughout;
  // activation then brings the new one to the front.
  if (to)
    to->show();
  if (from && from != to)
    from->hide();
  if (to)
    to->activateWindow();
}

QWidget* ReturnPageForm(int returnPage)
{
  // Only 2, 3 and 4 have forms of their own; any other value, 0 and 1 included, leads back to
  // jskfm.
  switch (returnPage) {
  case 2:
    return op2fm;
  case 3:
    return op3fm;
  case 4:
    return op4fm;
  default:
    return jskfm;
  }
}

void TerminateApplication()
{
  // A test handler comes first, then the application's own ending; without either, quit is queued
  // so that it runs once the current event, such as a close, has been handled.
  if (g_terminate)
    g_terminate();
  else if (auto* app = platform::Application::instance())
    app->terminate();
  else
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void SetTerminateHandler(std::function<void()> handler)
{
  g_terminate = std::move(handler);
}

void ShowError(const std::exception& e)
{
  if (auto* app = platform::Application::instance())
    app->showException(e);
  else
    platform::Dialogs::instance().showMessage(QString::fromUtf8(e.what()));
}

void PaintSidePicture(QWidget* paintBox)
{
  if (jskfm)
    jskfm->DrawCorrectPicture(QStringLiteral("bmpHalfWiz"), QStringLiteral("bmpFullWiz"), paintBox);
}

void SetUpForm(TGradientForm* form, const QString& caption)
{
  // The content size is read before the border changes and given back as the client size, so the
  // layout keeps its room.
  const QSize client = form->contentsWidget()->size();
  form->setCaption(caption);
  form->setBorderStyle(bsSingle);
  form->setBorderIcons(biSystemMenu | biMinimize);
  form->setClientSize(client.width(), client.height());
  // Centred on the free area: a 600 by 400 form on a 1920 by 1040 area at the origin goes to (660,
  // 320). Without a screen it stays where it is.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = form->size();
    form->move(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2);
  }
}

namespace {
// Hands the events that `takes` picks to handler(control) instead of the
// control.
class EventRoute : public QObject {
public:
  EventRoute(QObject* parent, std::function<bool(QEvent*)> takes,
             std::function<void(QWidget*)> handler)
      : QObject(parent), m_takes(std::move(takes)), m_handler(std::move(handler))
  {
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // A taken event returns true, so the control never sees it; any other goes on as usual.
    if (m_takes(event)) {
      m_handler(static_cast<QWidget*>(watched));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<bool(QEvent*)> m_takes;
  std::function<void(QWidget*)> m_handler;
};
} // namespace

void RouteRightClicks(const QList<QWidget*>& controls, std::function<void(QWidget*)> handler)
{
  if (controls.isEmpty())
    return;
  // One filter serves all the controls and is parented to the first, so it lives as long as that
  // control.
  auto* filter = new EventRoute(
      controls.first(), [](QEvent* e) { return e->type() == QEvent::ContextMenu; },
      std::move(handler));
  for (QWidget* c : controls)
    c->installEventFilter(filter);
}

void OnDeleteKey(QWidget* control, std::function<void()> handler)
{
  control->installEventFilter(new EventRoute(
      control,
      [](QEvent* e) {
        return e->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete; // virtual key 46
      },
      [handler = std::move(handler)](QWidget*) { handler(); }));
}

bool WhatsThisMenu(const QPoint& pos)
{
  return platform::Dialogs::instance().popupMenu(QStringList{QStringLiteral("What's This?")},
                                                 pos) == 0;
}

void ShowWhatsThis(int context)
{
  if (context != 0)
    platform::HelpEngine::instance().showPopup(context, QCursor::pos());
}

void BrowseInto(QLineEdit* edit, const QString& filter)
{
  const QString name = platform::Dialogs::instance().openFileName(
      edit->window(), QStringLiteral("Open"), QString(), filter);
  if (!name.isEmpty())
    edit->setText(name);
}

int TagOf(const QWidget* control)
{
  // A null control, or one without a Tag, gives 0, which ShowWhatsThis treats as no help.
  return control ? control->property("Tag").toInt() : 0;
}

} // namespace jsk
