// animcraft: the applet animator.
#include "animator/TfrmAnimator.h"
#include "common/HostLink.h"
#include "platform/Application.h"

#include <QTimer>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  // The host link's message is registered before the form exists.
  hostlink::registerMessage();
  auto* form = new TfrmAnimator;
  app.adoptForm(form);
  if (!app.terminated()) {
    form->show();
    // FormShow: the host's selection is read once the window is up.
    QTimer::singleShot(0, form, [form] { form->FormShow(); });
  }
  const int code = app.run();
  app.destroyForms();
  hostlink::HostEditor().reset();
  return code;
}
