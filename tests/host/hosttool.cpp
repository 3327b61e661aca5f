// A tool as small as can be: the host check of a program's start-up, then
// the message loop until the quit message ends it. With --record the
// dialogs are answered by the recording fake and printed at the end.
#include "common/HostLink.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"

#include <QTextStream>

#include <cstring>

int main(int argc, char** argv)
{
  platform::Application app(argc, argv);
  app.setTitle("Test tool");
  std::shared_ptr<platform::RecordingDialogs> recording;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--record") == 0) {
      recording = std::make_shared<platform::RecordingDialogs>();
      platform::Dialogs::setInstance(recording);
    }
  }
  QTextStream out(stdout);
  const bool running = hostlink::CheckHostAtStartup(hostlink::Program::Buttonsmith, "Test tool");
  out << (running ? "host running" : "no host") << Qt::endl;
  const int rc = app.run();
  if (recording) {
    for (const auto& call : recording->calls)
      out << "dialog " << call.kind << '|' << call.caption << '|' << call.text << Qt::endl;
  }
  out << "ended" << Qt::endl;
  return rc;
}
