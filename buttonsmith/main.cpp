#include "buttonsmith/TForm1.h"
#include "platform/Application.h"

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Buttonsmith"));
  auto* form = new TForm1;
  app.adoptForm(form);
  if (!app.terminated())
    form->show();
  const int code = app.run();
  app.destroyForms();
  return code;
}
