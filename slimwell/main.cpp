/*
 * Creates the wizard form, shows it unless the application has already terminated, runs the event
 * loop, then destroys the forms and returns the loop's exit code.
 */
#include "platform/Application.h"
#include "slimwell/TSlimwell.h"

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Slimwell"));
  auto* form = new TSlimwell;
  app.adoptForm(form);
  if (!app.terminated())
    form->show();
  const int code = app.run();
  app.destroyForms();
  return code;
}
