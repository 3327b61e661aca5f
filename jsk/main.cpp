// jsk: the JavaScript tool collection ("Scriptery").
#include "jsk/Forms.h"
#include "jsk/Insertion.h"
#include "jsk/jskool.h"

#include "platform/Application.h"

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Scriptery"));
  // Hiding the last visible form moves on to the next; only Cancel, closing
  // a form or the host's quit message end the program.
  app.setQuitOnLastWindowClosed(false);

  jsk::CreateForms();
  if (!app.terminated())
    jsk::jskfm->show();
  const int result = app.run();

  app.destroyForms();
  jsk::shared().HostEditor.reset();
  return result;
}
