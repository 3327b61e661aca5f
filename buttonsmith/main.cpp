#include "buttonsmith/TForm1.h"
#include "platform/Application.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_ending[2] = {-1, -1};

void onEndSignal(int)
{
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_ending[1], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the loops (a modal box's too) as Quit does,
// so the forms go and with them the work folder.
void endLoopsOnSignals()
{
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_ending) != 0)
    return;
  auto* notifier = new QSocketNotifier(g_ending[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] const auto n = ::read(g_ending[0], &c, 1);
    QCoreApplication::exit(0);
  });
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    ::sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Buttonsmith"));
  endLoopsOnSignals();
  auto* form = new TForm1;
  app.adoptForm(form);
  if (!app.terminated())
    form->show();
  const int code = app.run();
  app.destroyForms();
  return code;
}
