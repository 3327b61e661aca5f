/*
 * Sets up the application and its resources and hands the wizard form over to it. The form is
 * shown only if nothing has already ended the application; then the event loop runs and the forms
 * are destroyed.
 */
#include "platform/Application.h"
#include "push/PushResources.h"
#include "push/TfrmPush.h"

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Channelwise"));
  push::initResources();
  auto* form = new TfrmPush;
  app.adoptForm(form);
  if (!app.terminated())
    form->show();
  const int code = app.run();
  app.destroyForms();
  return code;
}
