#include "jsk/Forms.h"

#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"

#include "common/GradientForm.h"
#include "common/SidePicture.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"

#include <QGuiApplication>
#include <QScreen>

namespace jsk {

Tjskfm* jskfm = nullptr;
Top1afm* op1afm = nullptr;
Top2fm* op2fm = nullptr;
Top3fm* op3fm = nullptr;
Top4fm* op4fm = nullptr;
Top1fm* op1fm = nullptr;

namespace {
std::function<void()> g_terminate;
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
  if (to)
    to->show();
  if (from && from != to)
    from->hide();
  if (to)
    to->activateWindow();
}

QWidget* ReturnPageForm(int returnPage)
{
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
  const QSize client = form->contentsWidget()->size();
  form->setCaption(caption);
  form->setBorderStyle(bsSingle);
  form->setBorderIcons(biSystemMenu | biMinimize);
  form->setClientSize(client.width(), client.height());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    const QSize size = form->size();
    form->move(area.x() + (area.width() - size.width()) / 2,
               area.y() + (area.height() - size.height()) / 2);
  }
}

namespace {
class RightClickFilter : public QObject {
public:
  RightClickFilter(QObject* parent, std::function<void(QWidget*)> handler)
      : QObject(parent), m_handler(std::move(handler))
  {
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::ContextMenu) {
      m_handler(static_cast<QWidget*>(watched));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void(QWidget*)> m_handler;
};
} // namespace

void RouteRightClicks(const QList<QWidget*>& controls, std::function<void(QWidget*)> handler)
{
  if (controls.isEmpty())
    return;
  auto* filter = new RightClickFilter(controls.first(), std::move(handler));
  for (QWidget* c : controls)
    c->installEventFilter(filter);
}

int TagOf(const QWidget* control)
{
  return control ? control->property("Tag").toInt() : 0;
}

} // namespace jsk
